// The simulation jobs against fake simulators first on the search path, and the quick job
// against the real Icarus Verilog: supersession, the worker lock, the request's decoding.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/core.hpp"
#include "app/simulation/runner.hpp"
#include "desktop/commands/dispatch.hpp"
#include "desktop/simulation/jobs.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace sim = hdl_vorlen_desktop::simulation;
using hdl_app::simulation::quick::Request;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

std::string request_text(const std::string& source) {
  std::string text = R"({"module":"quick_counter","output":"count","revision":2,)"
                     R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true,false]},"source":)";
  hdl_engine::json::append_quoted(text, source);
  return text + "}";
}

// The example counter, which the fake tools never really compile.
Request request() {
  static const std::string source = read_file(std::string(HDL_EXAMPLES) + "/quick_counter.sv");
  auto parsed = hdl_engine::json::parse(request_text(source));
  auto decoded = Request::from_content(parsed.value());
  EXPECT_TRUE(decoded.ok()) << decoded.error();
  return decoded.value();
}

// A private directory holding fake iverilog and vvp first on PATH and the temporary
// directory the jobs' work directories go to; both restored and removed at the end.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("hdl-sim-jobs-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(random()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "tmp");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* tmp = std::getenv("TMPDIR");
    old_tmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    ::setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (old_tmp_) ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(root_);
  }
  // iverilog answers -V at once; its compile step and vvp run `compile` and `run`, each
  // logging its start and end into events.
  void tools(const std::string& compile, const std::string& run) {
    const std::string events = (root_ / "events").string();
    write_script(root_ / "bin" / "iverilog", "if [ \"$1\" = -V ]; then echo 'Fake Icarus'; exit 0; fi\n"
                                             "echo \"start $$\" >> " + events + "\n" + compile +
                                                 "\necho \"end $$\" >> " + events + "\n");
    write_script(root_ / "bin" / "vvp", "echo \"start $$\" >> " + events + "\n" + run + "\necho \"end $$\" >> " +
                                            events + "\n");
  }
  std::string events() const { return read_file(root_ / "events"); }
  bool work_left() const { return !fs::is_empty(root_ / "tmp"); }
  // Waits until the events hold `count` starts.
  void wait_for_starts(std::size_t count) const {
    for (int i = 0; i < 5000; ++i) {
      const std::string text = events();
      std::size_t starts = 0;
      for (std::size_t at = text.find("start"); at != std::string::npos; at = text.find("start", at + 1)) ++starts;
      if (starts >= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the fake tool never started: " << events();
  }
  fs::path root_;
  std::string old_path_;
  std::optional<std::string> old_tmp_;
};

// True once no process has the id; a stopped process may wait a moment for its reaper.
bool gone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::uint64_t next(sim::Simulations& s) { return s.run_generation->fetch_add(1) + 1; }

// A second run stops the first at its next poll, its tool's whole group with it, and runs
// once the first has let go of the worker lock.
TEST_F(FakeTools, ANewRunSupersedesTheRunningOne) {
  const std::string pids = (root_ / "pids").string();
  // The compile step leaves a child of its own behind it, which must go too.
  tools("sleep 30 & echo $! >> " + pids + "\nwait", "exit 3");
  sim::Simulations simulations;
  auto first = std::async(std::launch::async, [&, g = next(simulations)] {
    return sim::quick_simulate_job(request(), simulations, g);
  });
  wait_for_starts(1);
  // The compile step logs its start before it starts its child: the child must be there to
  // be stopped with it.
  for (int i = 0; i < 5000 && read_file(pids).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(read_file(pids).find('\n'), std::string::npos) << "the compile step never started its child";
  const auto second_start = std::chrono::steady_clock::now();
  const std::uint64_t g2 = next(simulations);
  auto superseded = first.get();
  const auto took = std::chrono::steady_clock::now() - second_start;
  ASSERT_FALSE(superseded.ok());
  EXPECT_EQ(superseded.error(), "Simulation superseded by a newer edit");
  std::cout << "superseded after "
            << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us\n";
  EXPECT_TRUE(gone(std::stoi(read_file(pids)))) << "the tool's child outlived the run";
  EXPECT_FALSE(work_left());
  // The second run gets its own answer from the tools it reaches.
  tools("exit 0", "exit 3");
  auto answered = sim::quick_simulate_job(request(), simulations, g2);
  ASSERT_FALSE(answered.ok());
  EXPECT_EQ(answered.error().rfind("vvp could not simulate this source:\n", 0), 0u) << answered.error();
  EXPECT_FALSE(work_left());
}

// A job already superseded when it reaches a tool starts none and leaves no tool.log.
TEST_F(FakeTools, ASupersededJobStartsNoTool) {
  tools("exit 0", "exit 0");
  sim::Simulations simulations;
  const std::uint64_t stale = next(simulations);
  next(simulations);
  auto answer = sim::quick_simulate_job(request(), simulations, stale);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Simulation superseded by a newer edit");
  EXPECT_EQ(events(), "");
  EXPECT_FALSE(work_left());

  auto work = hdl_app::simulation::WorkDirectory::create("hdl-sim-jobs-");
  ASSERT_TRUE(work.ok());
  const hdl_app::simulation::Generation check{*simulations.run_generation, stale};
  hdl_app::process::Supervisor supervisor = hdl_app::simulation::simulation_tools();
  auto ran = hdl_app::simulation::run_tool(supervisor, "vvp", {}, work.value().path(), &check);
  EXPECT_EQ(ran.error(), "Simulation superseded by a newer edit");
  EXPECT_FALSE(fs::exists(work.value().file("tool.log")));
}

// A newer edit landing after the last tool has ended, just before the trace would be read,
// supersedes the job: it answers the superseded sentence, not what its trace holds. The trace
// left behind is not UTF-8, so a job that read it before checking would answer that instead.
TEST_F(FakeTools, ASupersedeAfterTheLastToolReadsNoTrace) {
  tools(":", "printf '\\377\\376' > trace.vcd");
  sim::Simulations simulations;
  std::string seen;
  bool landed = false;
  auto answer = sim::quick_simulate_job(request(), simulations, next(simulations), [&] {
    seen = events();
    next(simulations);
    landed = true;
  });
  ASSERT_TRUE(landed);
  // Both tools had ended when the edit landed.
  std::size_t ends = 0;
  for (std::size_t at = seen.find("end"); at != std::string::npos; at = seen.find("end", at + 1)) ++ends;
  EXPECT_EQ(ends, 2u) << seen;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Simulation superseded by a newer edit");
  EXPECT_FALSE(work_left());

  // Unsuperseded, the same tools' trace is read and refused: the check above is what kept it out.
  auto read = sim::quick_simulate_job(request(), simulations, *simulations.run_generation);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().rfind("No simulation waveform was produced: ", 0), 0u) << read.error();
  EXPECT_FALSE(work_left());
}

// Jobs on two counters sharing the worker never overlap; a job that failed holding the
// lock leaves every later job unavailable.
TEST_F(FakeTools, OneJobRunsAtATimeAndABrokenWorkerStaysBroken) {
  tools("sleep 0.05", ":");
  sim::Simulations one;
  sim::Simulations two;
  two.worker = one.worker;
  auto a = std::async(std::launch::async, [&, g = next(one)] { return sim::quick_simulate_job(request(), one, g); });
  auto b = std::async(std::launch::async, [&, g = next(two)] { return sim::quick_simulate_job(request(), two, g); });
  a.get();
  b.get();
  const std::string log = events();
  // start, end, start, end... with each end the one of the start before it.
  std::istringstream lines(log);
  std::string word, pid, open;
  int runs = 0;
  while (lines >> word >> pid) {
    if (word == "start") {
      EXPECT_EQ(open, "") << log;
      open = pid;
      ++runs;
    } else {
      EXPECT_EQ(open, pid) << log;
      open.clear();
    }
  }
  EXPECT_EQ(runs, 4) << log;

  try {
    auto held = one.worker->lock();
    throw std::runtime_error("job failed");
  } catch (const std::runtime_error&) {
  }
  auto answer = sim::quick_simulate_job(request(), one, next(one));
  EXPECT_EQ(answer.error(), "Simulation worker is unavailable");
}

// A hundred superseded runs leave no process, work directory or open descriptor.
TEST_F(FakeTools, SupersededRunsLeaveNothingBehind) {
  const std::string pids = (root_ / "pids").string();
  tools("sleep 30 & echo $! >> " + pids + "\nwait", "exit 0");
  sim::Simulations simulations;
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  // The first run starts the simulators' supervisor, which stays for the worker's life.
  auto warm = std::async(std::launch::async, [&, g = next(simulations)] {
    return sim::quick_simulate_job(request(), simulations, g);
  });
  wait_for_starts(1);
  next(simulations);
  warm.get();
  const auto before = descriptors();
  for (int i = 0; i < 100; ++i) {
    auto job = std::async(std::launch::async, [&, g = next(simulations)] {
      return sim::quick_simulate_job(request(), simulations, g);
    });
    if (i % 10 == 0) wait_for_starts(static_cast<std::size_t>(i / 10 + 2));
    next(simulations);
    EXPECT_EQ(job.get().error(), "Simulation superseded by a newer edit");
  }
  EXPECT_FALSE(work_left());
  EXPECT_EQ(descriptors(), before);
  std::istringstream started(read_file(pids));
  int count = 0;
  for (pid_t pid = 0; started >> pid; ++count) EXPECT_TRUE(gone(pid)) << pid;
  EXPECT_GE(count, 10);
}

struct Dispatcher {
  hdl_vorlen_desktop::testing::FakeShell shell;
  hdl_vorlen_desktop::testing::FakePool tasks;
  hdl_vorlen_desktop::testing::FakePool jobs{/*threaded=*/true};
  hdl_vorlen_desktop::DesktopState state;
  hdl_vorlen_desktop::Desktop desktop{shell, tasks, jobs, state};

  std::string call(const std::string& name, const std::string& args) {
    auto parsed = hdl_engine::json::parse(args);
    EXPECT_TRUE(parsed.ok()) << args;
    std::optional<hdl_vorlen_desktop::Answer> got;
    hdl_vorlen_desktop::answer_call(desktop, {name, parsed.value(), "main", [&](hdl_vorlen_desktop::Answer a) {
                                                got = std::move(a);
                                              }});
    tasks.drain();
    shell.run_main();
    if (!got) return "none";
    return got->ok() ? got->value() : "error " + got->error();
  }
};

// A request that does not decode is the shell's invalid-args text and supersedes nothing.
TEST(QuickSimulateCommand, AnUndecodableRequestSupersedesNothing) {
  Dispatcher d;
  EXPECT_EQ(d.call("quick_simulate",
                   R"({"request":{"module":"m","output":"q","revision":1,"source":"",)"
                   R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true],"inputs":{},"seed":1}}})"),
            "error invalid args `request` for command `quick_simulate`: unknown field `seed`, expected one of "
            "`clock_period_ns`, `reset_ns`, `enable`, `inputs`");
  EXPECT_EQ(d.state.simulations.run_generation->load(), 0u);
}

// Under Debian's Icarus Verilog the command answers the headless operation's record.
TEST(QuickSimulateCommand, AnswersWhatTheHeadlessOperationAnswers) {
  const std::string source = read_file(std::string(HDL_EXAMPLES) + "/quick_counter.sv");
  Dispatcher d;
  const std::string answer = d.call("quick_simulate", "{\"request\":" + request_text(source) + "}");
  auto desktop = hdl_engine::json::parse(answer);
  ASSERT_TRUE(desktop.ok()) << answer;
  hdl_app::ApplicationCore core;
  std::string line = request_text(source);
  line.insert(1, R"("op":"quick-simulate",)");
  auto headless = hdl_engine::json::parse(core.request(line));
  ASSERT_TRUE(headless.ok());
  ASSERT_NE(headless.value().find("result"), nullptr) << core.request(line);
  EXPECT_EQ(hdl_engine::json::to_string(desktop.value()),
            hdl_engine::json::to_string(*headless.value().find("result")));
  EXPECT_EQ(d.state.simulations.run_generation->load(), 1u);
}

// The window's engine requests never start a simulator on the event-loop thread.
TEST(QuickSimulateCommand, EngineRequestsRunNoSimulator) {
  Dispatcher d;
  for (const char* op : {"quick-simulate", "rtl-simulate", "vhdl-simulate"}) {
    std::string args = R"({"input":)";
    hdl_engine::json::append_quoted(args, std::string(R"({"op":")") + op + R"("})");
    EXPECT_EQ(d.call("engine_request", args + "}"),
              R"("{\"error\":\"Simulations run through the desktop's simulation commands.\",\"ok\":false}")")
        << op;
  }
}

}  // namespace

namespace {

using Model = hdl_app::behavior::Request;

Model model(std::vector<std::string> args, std::string program = HDL_BEHAVIOR_MODEL) {
  Model request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.module = "top";
  request.inputs = {{"a", "1"}};
  return request;
}

const sim::AskConsent kAllow = [](const std::string&, const std::vector<std::string>&) { return true; };

// A behaviour model is stopped by its own cancel at the next poll, never by the runs' one.
TEST(BehaviorModelJob, OnlyItsOwnCancelStopsIt) {
  sim::Simulations simulations;
  sim::AllowList allowed;
  auto g = simulations.behavior_generation->fetch_add(1) + 1;
  auto running = std::async(std::launch::async, [&] {
    return sim::behavior_model_job(model({"sleep", "300"}), simulations, g, allowed, kAllow);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  simulations.run_generation->fetch_add(1);
  auto answered = running.get();
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_NE(answered.value().find(R"("y")"), std::string::npos) << answered.value();

  g = simulations.behavior_generation->fetch_add(1) + 1;
  running = std::async(std::launch::async, [&] {
    return sim::behavior_model_job(model({"sleep", "1500"}), simulations, g, allowed, kAllow);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto cancelled = std::chrono::steady_clock::now();
  simulations.behavior_generation->fetch_add(1);
  answered = running.get();
  std::cout << "stopped after "
            << std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - cancelled)
                   .count()
            << " us\n";
  EXPECT_EQ(answered.error(), "Behavior model superseded by a newer request.");
}

// A second model run takes a new generation as the command does: the first stops at its next
// poll and gives the worker lock to the second, which answers.
TEST(BehaviorModelJob, ASecondRunSupersedesTheFirst) {
  sim::Simulations simulations;
  sim::AllowList allowed;
  const auto first_generation = simulations.behavior_generation->fetch_add(1) + 1;
  auto first = std::async(std::launch::async, [&] {
    return sim::behavior_model_job(model({"sleep", "1500"}), simulations, first_generation, allowed, kAllow);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto second_generation = simulations.behavior_generation->fetch_add(1) + 1;
  auto second = std::async(std::launch::async, [&] {
    return sim::behavior_model_job(model({"sleep", "0"}), simulations, second_generation, allowed, kAllow);
  });
  EXPECT_EQ(first.get().error(), "Behavior model superseded by a newer request.");
  const auto answered = second.get();
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_NE(answered.value().find(R"("y")"), std::string::npos) << answered.value();
}

// The user is asked once per program and argument list; a refusal starts nothing, an
// invalid request is refused before anyone is asked, a program gone since is not started.
TEST(BehaviorModelJob, RunsOnlyWhatTheUserAllowed) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("hdl-sim-consent-" + std::to_string(random()));
  fs::create_directories(dir);
  const std::string marker = (dir / "ran").string();
  const fs::path list = dir / "data" / "allow.json";
  sim::Simulations simulations;
  sim::AllowList allowed(list.string());
  std::vector<std::string> asked;
  bool answer = false;
  const sim::AskConsent ask = [&](const std::string& program, const std::vector<std::string>& arguments) {
    asked.push_back(program + " " + arguments.at(0));
    return answer;
  };
  const auto run = [&](const Model& request) {
    return sim::behavior_model_job(request, simulations, simulations.behavior_generation->load(), allowed, ask);
  };
  const std::string canonical = fs::canonical(HDL_BEHAVIOR_MODEL).string();

  EXPECT_EQ(run(model({"touch", marker})).error(), "The behavior model was not run because it was not allowed.");
  EXPECT_FALSE(fs::exists(marker));
  Model invalid = model({"touch", marker});
  invalid.module.clear();
  EXPECT_FALSE(run(invalid).ok());
  EXPECT_EQ(asked.size(), 1u);
  answer = true;
  EXPECT_TRUE(run(model({"touch", marker})).ok());
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_TRUE(run(model({"touch", marker})).ok());
  EXPECT_EQ(asked, (std::vector<std::string>{canonical + " touch", canonical + " touch"}));
  // The list outlives the run; a corrupt one counts as empty and is asked again.
  EXPECT_TRUE(sim::AllowList(list.string()).contains(canonical, {"touch", marker}));
  std::ofstream(list) << R"({"allowed":[{"program":)";
  EXPECT_TRUE(run(model({"touch", marker})).ok());
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(sim::AllowList(list.string()).contains(canonical, {"touch", marker}));

  const fs::path copy = dir / "model";
  fs::copy_file(HDL_BEHAVIOR_MODEL, copy);
  const auto copied = run(model({"sleep", "0"}, copy.string()));
  EXPECT_TRUE(copied.ok()) << copied.error();
  fs::remove(copy);
  EXPECT_EQ(run(model({"sleep", "0"}, copy.string())).error().rfind("Could not start behavior model: ", 0), 0u);

  // A newer request while the question was open: the consented run starts nothing.
  const std::string late = (dir / "late").string();
  const sim::AskConsent superseding = [&](const std::string&, const std::vector<std::string>&) {
    simulations.behavior_generation->fetch_add(1);
    return true;
  };
  EXPECT_EQ(sim::behavior_model_job(model({"touch", late}), simulations, simulations.behavior_generation->load(),
                                    allowed, superseding)
                .error(),
            "Behavior model superseded by a newer request.");
  EXPECT_FALSE(fs::exists(late));

  try {
    auto held = simulations.worker->lock();
    throw std::runtime_error("job failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(run(model({"sleep", "0"})).error(), "Simulation worker is unavailable");
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The command through the dispatcher, its consent put to the calling window's dialog: a
// refusal starts nothing, "Run" runs the model and keeps the pair in the user's list.
TEST(BehaviorModelCommand, AsksTheCallingWindowBeforeRunning) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("hdl-sim-consent-command-" + std::to_string(random()));
  fs::create_directories(dir);
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> old_data = data ? std::optional<std::string>(data) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const std::string marker = (dir / "ran").string();
  const std::string canonical = fs::canonical(HDL_BEHAVIOR_MODEL).string();
  std::string args = R"({"request":{"module":"top","time_ps":0,"program":)";
  hdl_engine::json::append_quoted(args, HDL_BEHAVIOR_MODEL);
  args += R"(,"args":["touch",)";
  hdl_engine::json::append_quoted(args, marker);
  args += "]}}";

  Dispatcher d;
  auto& dialogs = d.shell.fake_dialogs;
  EXPECT_EQ(d.call("run_behavior_model", args),
            "error The behavior model was not run because it was not allowed.");
  EXPECT_FALSE(fs::exists(marker));
  dialogs.consent_answers.push_back(false);
  EXPECT_EQ(d.call("run_behavior_model", args),
            "error The behavior model was not run because it was not allowed.");
  EXPECT_FALSE(fs::exists(marker));
  dialogs.consent_answers.push_back(true);
  const std::string ran = d.call("run_behavior_model", args);
  EXPECT_EQ(ran.rfind("{", 0), 0u) << ran;
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(d.call("run_behavior_model", args), ran);
  ASSERT_EQ(dialogs.shown_consent.size(), 3u);
  for (const auto& shown : dialogs.shown_consent) {
    EXPECT_EQ(shown.program, canonical);
    EXPECT_EQ(shown.arguments, (std::vector<std::string>{"touch", marker}));
  }
  EXPECT_EQ(dialogs.windows, (std::vector<std::string>{"main", "main", "main"}));
  EXPECT_TRUE(sim::AllowList(sim::allow_list_file()).contains(canonical, {"touch", marker}));

  if (old_data) ::setenv("XDG_DATA_HOME", old_data->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(dir);
}

// The dialog names the program and each argument on a line of its own, so that an argument
// holding a space or a line break never reads as two.
TEST(BehaviorModelCommand, TheQuestionShowsEveryArgumentApart) {
  namespace platform = hdl_vorlen_desktop::platform;
  const std::string intro =
      "HDL Vorlen will start this program with exactly these arguments, and will not ask again for them.\n\n";
  const struct {
    std::vector<std::string> arguments;
    std::string shown;
  } cases[] = {
      {{}, "Program: /opt/m model\nNo arguments"},
      {{"a b", ""}, "Program: /opt/m model\nArgument 1: a b\nArgument 2: "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::consent_details({"/opt/m model", c.arguments}), intro + c.shown);
}

}  // namespace
