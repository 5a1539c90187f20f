// Nothing a run starts outlives it: programs that leave their process group or session
// (setsid, a double fork) or keep running past the limit, under the simulator runner, a
// behaviour model and a real GHDL design, are all gone from the process table when the run
// returns, whether it ended normally or at its limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/behavior/runner.hpp"
#include "app/simulation/runner.hpp"
#include "app/simulation/vhdl.hpp"
#include "app/tests/simulation_test_support.hpp"

namespace hdl_app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using simulation::test_support::recorded_pids;
using simulation::test_support::RunTag;
using simulation::test_support::ScopedVariable;

constexpr std::string_view kModelReply = R"({"outputs":{"y":"1"},"protocol":1,"time_ps":0})";
constexpr std::string_view kModelTooLong = "Behavior model exceeded its two-second response limit.";
constexpr std::string_view kToolTooLong =
    "Quick simulation exceeded five seconds; use a smaller scenario or the full simulator";

class IgnoreSigpipe : public ::testing::Environment {
 public:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};
[[maybe_unused]] ::testing::Environment* const kIgnoreSigpipe =
    ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

class RunDescendants : public simulation::test_support::PrivateTmpdirTest {
 protected:
  RunDescendants() : PrivateTmpdirTest("hdl-vorlen-descendants-"), pids_(tmp_.string() + "-pids") {
    fs::create_directories(pids_);
  }
  ~RunDescendants() override { fs::remove_all(pids_); }
  // Beside the folder of the work directories, which must be empty after every run.
  std::string pid_file(const std::string& name) const { return (pids_ / name).string(); }
  fs::path pids_;

  // The run's escapees were running, and nothing that carries the run's tag is left.
  void expect_nothing_left(const RunTag& tag, const std::string& pids, std::size_t escapees) {
    const auto recorded = recorded_pids(pids);
    EXPECT_EQ(recorded.size(), escapees);
    for (const pid_t pid : recorded)
      EXPECT_FALSE(simulation::test_support::process_status(std::to_string(pid))) << pid;
    EXPECT_EQ(tag.processes(), std::vector<std::string>{});
  }
};

std::string outcome(const hdl_engine::Result<std::string>& result) {
  return result.ok() ? "log: " + result.value() : result.error();
}

TEST_F(RunDescendants, UnderTheSimulatorRunner) {
  ScopedVariable path("PATH", HDL_TOOL_PATH);
  auto work = simulation::WorkDirectory::create("hdl-vorlen-runner-test-").value();
  const std::string pids = pid_file("runner");
  RunTag tag;
  const auto start = Clock::now();
  EXPECT_EQ(outcome(simulation::run_tool("sim_helper", {"escapees", pids}, work.path())), "log: left");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  expect_nothing_left(tag, pids, 2);
}

TEST_F(RunDescendants, UnderABehaviourModel) {
  const std::string model = std::string(HDL_BEHAVIOR_MODELS) + "/behavior_model";
  struct Case {
    const char* mode;
    std::string_view answer;
  };
  for (const Case& c : {Case{"escapees", kModelReply}, Case{"escapees-stay", kModelTooLong}}) {
    SCOPED_TRACE(c.mode);
    const std::string pids = pid_file(c.mode);
    behavior::Request request;
    request.program = model;
    request.args = {c.mode, pids};
    request.module = "top";
    behavior::AllowEvery allow;
    RunTag tag;
    const auto start = Clock::now();
    auto answer = behavior::run(request, allow);
    // The escapees hold the model's output open: the answer still comes as the model ends.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_EQ(answer.ok() ? std::string(kModelReply) : answer.error(), c.answer);
    expect_nothing_left(tag, pids, 2);
  }
}

// A design that starts programs through the C library's system(), as a foreign function
// under GHDL can: COMMANDS is put in by the test.
constexpr std::string_view kSpawner = R"(library ieee;
use ieee.std_logic_1164.all;

entity spawner is
  port (clk : in std_logic; q : out std_logic);
end entity;

architecture rtl of spawner is
  subtype command_text is string(1 to 1024);
  function c_system(command : command_text) return integer;
  attribute foreign of c_system : function is "VHPIDIRECT libc.so.6 system";
  function c_system(command : command_text) return integer is
  begin
    report "system() is not available" severity failure;
    return -1;
  end function;

  impure function shell(text : string) return integer is
    variable command : command_text := (others => nul);
  begin
    command(1 to text'length) := text;
    return c_system(command);
  end function;
begin
  q <= clk;

  escape : process
    variable status : integer;
  begin
    status := shell("COMMANDS");
    wait;
  end process;
end architecture;
)";

TEST_F(RunDescendants, UnderAGhdlDesign) {
  // One supervisor for both runs, as a core keeps it: it outlives each run, nothing of a run
  // outlives the run.
  simulation::Simulators kept;
  struct Case {
    const char* name;
    bool outlasts;
  };
  for (const Case& c : {Case{"ends", false}, Case{"outlasts", true}}) {
    SCOPED_TRACE(c.name);
    const std::string pids = pid_file(std::string("ghdl-") + c.name);
    const std::string record = "sh -c 'echo $$ >> " + pids + "; exec sleep 30'";
    // One in a session of its own, one orphaned by a double fork, both recorded before the
    // design goes on; then, to outlast the limit, one that the design waits for.
    std::string commands = "setsid " + record + " & (" + record + " &); until [ -f " + pids + " ] && [ $(wc -l < " +
                           pids + ") -ge 2 ]; do sleep 0.01; done";
    if (c.outlasts) commands += "; " + record;
    std::string source(kSpawner);
    source.replace(source.find("COMMANDS"), 8, commands);

    simulation::vhdl::Request request;
    request.architecture = "rtl";
    request.rtl.source = source;
    request.rtl.module = "spawner";
    request.rtl.scenario.duration_ps = 10'000;
    request.rtl.scenario.inputs = {simulation::rtl::Input{"clk", {{0, "0"}, {5'000, "1"}}}};
    request.rtl.scenario.observe = {"q"};
    RunTag tag;
    auto outcome = simulation::vhdl::simulate(std::move(request), &kept);
    if (c.outlasts) {
      EXPECT_EQ(outcome.ok() ? "ok" : outcome.error(), kToolTooLong);
    } else {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(simulation::test_support::samples(outcome.value().signals[0]), "0=0 5000000=1 ");
    }
    expect_nothing_left(tag, pids, c.outlasts ? 3 : 2);
    EXPECT_TRUE(work_directories_gone());
  }
}

}  // namespace
}  // namespace hdl_app
