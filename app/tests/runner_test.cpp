// The simulator runner with a stand-in program on a PATH that holds only it, and the work
// directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/files.hpp"
#include "app/simulation/runner.hpp"
#include "app/tests/simulation_test_support.hpp"

namespace hdl_app::simulation {
namespace {

constexpr std::string_view kTooLong =
    "Quick simulation exceeded five seconds; use a smaller scenario or the full simulator";
constexpr std::string_view kTooMuch = "Quick simulation exceeded its output limit";

using test_support::ScopedVariable;

class Runner : public ::testing::Test {
 protected:
  ScopedVariable path_{"PATH", HDL_TOOL_PATH};
  WorkDirectory work_ = WorkDirectory::create("hdl-vorlen-runner-test-").value();

  hdl_engine::Result<std::string> run(std::vector<std::string> arguments) {
    return run_tool("sim_helper", arguments, work_.path());
  }
};

// Folds both results into one string, so that a case can state its expectation as text. The "log:
// " prefix keeps a successful log from passing for an error sentence.
std::string outcome(const hdl_engine::Result<std::string>& result) {
  return result.ok() ? "log: " + result.value() : result.error();
}

TEST_F(Runner, EndsWithTheLogOrOneSentence) {
  // Standard output and standard error share one log in the order written. A log of 262,144 bytes
  // still passes and one of 300,000 does not; for the trace, 2,097,152 bytes pass and 3,000,000 do
  // not. A failing program's log follows the sentence that names it.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"say", "hello"}, "log: hello"},
      {{"interleave"}, "log: out 1\nerr 1\nout 2\nerr 2\n"},
      {{"fail"}, "sim_helper could not simulate this source:\nerror"},
      {{"print", "262144"}, "log: " + std::string(262'144, 'a')},
      {{"print", "300000"}, std::string(kTooMuch)},
      {{"trace", "3000000"}, std::string(kTooMuch)},
      {{"trace", "2097152"}, "log: "},
      {{"not-utf8", "0"}, "stream did not contain valid UTF-8"},
      {{"not-utf8", "1"}, "stream did not contain valid UTF-8"},
      // A program killed by a signal has no exit code; it never succeeded.
      {{"killed"}, "sim_helper could not simulate this source:\ndying"},
      {{"stdin"}, "log: empty"},
  };
  for (const auto& [arguments, expected] : cases) {
    SCOPED_TRACE(arguments.front());
    // Each case starts without the trace of the one before, so only its own output is measured.
    std::filesystem::remove(work_.file("trace.vcd"));
    EXPECT_EQ(outcome(run(arguments)), expected);
  }
  // The program reports its working directory with symbolic links resolved, so the expected path
  // has to be canonical as well.
  EXPECT_EQ(outcome(run({"where"})), "log: " + std::filesystem::canonical(work_.path()).string());
}

TEST_F(Runner, BoundsEveryFileItWrites) {
  const std::string too_much = "The simulation wrote more than 64 MiB.";
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto outside = std::filesystem::temp_directory_path() / ("hdl-vorlen-outside-" + std::to_string(::getpid()));
  std::filesystem::create_directories(outside);
  struct Case {
    std::string file;
    std::string bytes;
    std::string expected;
  };
  // The bound is 67,108,864 bytes for files of any name. The first case writes 3,000,000 bytes,
  // too many for a trace but fine for another file.
  const Case cases[] = {
      {work_.file("big.bin"), "3000000", "log: wrote"},
      // Seen by a poll while it grows, or stopped at the file size limit and seen at the exit.
      {work_.file("other.vcd"), "70000000", too_much},
      {work_.file("big.bin"), "200000000", too_much},
      // Outside the work directory only the file size limit holds: the write fails there.
      {(outside / "big.bin").string(), "200000000", "sim_helper could not simulate this source:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.bytes);
    EXPECT_EQ(outcome(run({"write", c.file, c.bytes})), c.expected);
    // A file may end at most one byte over the bound, however much the program meant to write.
    EXPECT_LE(std::filesystem::file_size(c.file), 64u * 1'048'576u + 1);
    // The name big.bin is used again, and a file left in the work directory would add to what the
    // next case is measured by.
    std::filesystem::remove(c.file);
  }
  std::filesystem::remove_all(outside);
}

TEST_F(Runner, TellsWhichSimulatorToInstall) {
  // iverilog and vvp belong to one installation, so a missing one of either gives the same
  // sentence.
  const std::string verilog = "Install Icarus Verilog (iverilog and vvp) on this computer to run quick simulation.";
  EXPECT_EQ(outcome(run_tool("ghdl", {"--version"}, work_.path())),
            "Install GHDL on this computer to run VHDL quick simulation.");
  EXPECT_EQ(outcome(run_tool("iverilog", {"-V"}, work_.path())), verilog);
  EXPECT_EQ(outcome(run_tool("vvp", {}, work_.path())), verilog);
  // A program that is there but cannot start is no missing installation.
  const std::string stub = work_.file("stub");
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // its mode is set. Without an execute bit the start fails with "Permission denied".
  std::ofstream(stub) << "not a program";
  ::chmod(stub.c_str(), 0644);
  // Replaces the fixture's PATH until the end of the test, so that the stub is found.
  ScopedVariable path("PATH", work_.path());
  const std::string cannot = outcome(run_tool("stub", {}, work_.path()));
  EXPECT_EQ(cannot.rfind("Cannot start stub: Permission denied", 0), 0u) << cannot;
}

// The second log is shorter than the first on purpose: written over the old one without cutting it
// off, it would read "second and longer".
TEST_F(Runner, LeavesOnlyTheLastLog) {
  ASSERT_TRUE(run({"say", "first, and longer"}).ok());
  EXPECT_EQ(outcome(run({"say", "second"})), "log: second");
  EXPECT_EQ(read_utf8_file(work_.file("tool.log")).value(), "second");
}

TEST_F(Runner, StartsProgramsWithEverySignalAtItsDefaultAndNothingBlocked) {
  // A program inherits ignored signals and the signal mask through fork and exec, while handlers
  // are reset by exec anyway. Ignoring two signals and blocking a third therefore gives the runner
  // something it must undo in the child.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ::sigaction(SIGPIPE, &ignore, &old);
  struct sigaction old_hup {};
  ::sigaction(SIGHUP, &ignore, &old_hup);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // The result is only stored here and checked after the old mask and actions are back, so a
  // failed check cannot leave them changed for later tests.
  const auto result = run({"signals"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  EXPECT_EQ(outcome(result), "log: SIGPIPE default, nothing ignored, nothing blocked");
}

TEST_F(Runner, StopsAnEndlessProgramAfterFiveSeconds) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(run({"loop"})), kTooLong);
  const auto took = std::chrono::steady_clock::now() - start;
  // Only the lower bound is checked: the program must get its full five seconds, while a busy
  // machine may take longer to stop it.
  EXPECT_GT(took, std::chrono::seconds(5));
}

// A program over both the time and the output limit gets the sentence about time, so the answer
// does not depend on which was noticed first.
TEST_F(Runner, ReportsTheTimeWhenBothLimitsAreOver) {
  EXPECT_EQ(outcome(run({"both-limits"})), kTooLong);
}

TEST_F(Runner, StopsEverythingTheProgramStarted) {
  const std::string pids = work_.file("pids");
  EXPECT_EQ(outcome(run({"family", pids})), kTooLong);
  // A read that fails leaves 0, which the assertions below reject before a process id is used.
  pid_t parent = 0;
  pid_t child = 0;
  std::ifstream(pids) >> parent >> child;
  ASSERT_GT(parent, 0);
  ASSERT_GT(child, 0);
  // The runner waits for the program it started, so the parent must be gone by the time run()
  // returns.
  EXPECT_TRUE(test_support::ended(parent));
  // The kill reaches the child with the group; let its delivery land.
  EXPECT_TRUE(test_support::ends_soon(child));
}

// The count of lines in runs shows how often the program really ran, since a kept answer reads the
// same as a fresh one.
TEST_F(Runner, AVersionIsAskedOncePerProgramFile) {
  // Copies of the stand-in whose times the test may change.
  const auto first = std::filesystem::path(work_.file("first"));
  const auto second = std::filesystem::path(work_.file("second"));
  for (const auto& folder : {first, second}) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(HDL_TOOL_PATH) + "/sim_helper", folder / "sim_helper");
  }
  const std::string runs = work_.file("runs");
  const auto count = [&] { return test_support::recorded_lines(runs); };
  ToolVersions versions;
  // Both folders hold a program of the same name; the one listed first is the one that gets asked.
  ScopedVariable path("PATH", first.string() + ":" + second.string());
  const std::string log = "Helper version 1\nbuilt today\n";
  const auto query = [&] { return outcome(versions.query("sim_helper", {"version", runs}, work_.path())); };
  // The first query runs the program, and the second is answered from what was kept, so the count
  // stays at 1.
  EXPECT_EQ(query(), "log: " + log);
  EXPECT_EQ(query(), "log: " + log);
  EXPECT_EQ(count(), 1u);
  // Other arguments are another question.
  EXPECT_EQ(outcome(versions.query("sim_helper", {"say", "other"}, work_.path())), "log: other");
  // A program file changed in place, or another one first on the search path, is asked again.
  std::filesystem::last_write_time(first / "sim_helper",
                                   std::filesystem::last_write_time(first / "sim_helper") + std::chrono::seconds(1));
  // The new file time makes the kept answer stale: one more run, and the count is 2.
  EXPECT_EQ(query(), "log: " + log);
  EXPECT_EQ(count(), 2u);
  // Now the copy in second comes first. It is another file, so it is asked once, and the query
  // after that is answered from the kept text: the count ends at 3.
  ScopedVariable swapped("PATH", second.string() + ":" + first.string());
  EXPECT_EQ(query(), "log: " + log);
  EXPECT_EQ(query(), "log: " + log);
  EXPECT_EQ(count(), 3u);
  // Failures are not kept; a program missing from the search path is never kept.
  EXPECT_EQ(outcome(versions.query("sim_helper", {"fail"}, work_.path())), "sim_helper could not simulate this source:\nerror");
  EXPECT_EQ(outcome(versions.query("iverilog", {"-V"}, work_.path())),
            "Install Icarus Verilog (iverilog and vvp) on this computer to run quick simulation.");
}

TEST(WorkDirectory, IsNewInTheTemporaryDirectoryAndGoesWithEverythingInIt) {
  const auto base = std::filesystem::temp_directory_path() / ("hdl-vorlen-tmpdir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base / "outside");
  std::ofstream(base / "outside" / "kept") << "kept";
  // Declared outside the block, so the path can still be checked after the work directory object
  // is destroyed.
  std::string path;
  {
    // Has to be set before create(), which picks the temporary directory from it.
    ScopedVariable tmpdir("TMPDIR", base.string());
    auto work = WorkDirectory::create("hdl-vorlen-simulation-");
    ASSERT_TRUE(work.ok()) << work.error();
    path = work.value().path();
    const std::string name = std::filesystem::path(path).filename().string();
    // The prefix is followed by six generated characters, which make the name new each time.
    ASSERT_EQ(name.size(), std::string("hdl-vorlen-simulation-").size() + 6);
    EXPECT_EQ(name.rfind("hdl-vorlen-simulation-", 0), 0u);
    // isalnum is undefined for negative values, and a plain char can be negative, hence the cast.
    for (char c : name.substr(name.size() - 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(std::filesystem::path(path).parent_path(), base);
    std::filesystem::create_directories(std::filesystem::path(path) / "sub");
    std::ofstream(std::filesystem::path(path) / "sub" / "file") << "x";
    // Removal must delete this link and not follow it: following it would empty the folder
    // outside, which the check of kept would show.
    std::filesystem::create_directory_symlink(base / "outside", std::filesystem::path(path) / "link");
    EXPECT_TRUE(write_file(work.value().file("design.sv"), "module m; endmodule\n").ok());
    EXPECT_EQ(read_utf8_file(work.value().file("design.sv")).value(), "module m; endmodule\n");
  }
  // The end of the block destroyed the work directory object, and the folder went with its
  // subfolder, files and link.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(read_utf8_file((base / "outside" / "kept").string()).value(), "kept");
  std::filesystem::remove_all(base);
}

// A trace that was read passes through unchanged; a read error keeps its own text behind a
// sentence about the missing waveform.
TEST(TraceText, NamesTheReadError) {
  EXPECT_EQ(trace_text(std::string("$end")).value(), "$end");
  EXPECT_EQ(trace_text(hdl_engine::Error{"stream did not contain valid UTF-8"}).error(),
            "No simulation waveform was produced: stream did not contain valid UTF-8");
  const auto missing = trace_text(read_utf8_file("/nonexistent/trace.vcd"));
  EXPECT_EQ(missing.error(), "No simulation waveform was produced: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace hdl_app::simulation
