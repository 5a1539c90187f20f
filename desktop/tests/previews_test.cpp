// The RTL and VHDL preview commands: what they answer against the headless operations under
// Debian's Icarus Verilog and GHDL, their decoding, and a job superseded while it waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "app/core.hpp"
#include "app/tests/simulation_test_support.hpp"
#include "desktop/simulation/previews.hpp"
#include "desktop/tests/command_harness.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace sim = hdl_vorlen_desktop::simulation;
using hdl_app::simulation::test_support::ScopedVariable;
using hdl_vorlen_desktop::testing::Harness;

// A Gray-code sequencer in a package-typed state machine, as a core is written.
constexpr const char* kSequencer = R"(package seq_pkg;
  typedef enum logic [1:0] {IDLE, RUN, HOLD} phase_t;
endpackage

module gray_seq #(parameter int WIDTH = 4) (
  input  logic             clk,
  input  logic             rst_n,
  input  logic             go,
  output logic [WIDTH-1:0] gray,
  output seq_pkg::phase_t  phase
);
  import seq_pkg::*;
  logic [WIDTH-1:0] bin;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      bin   <= '0;
      phase <= IDLE;
    end else begin
      unique case (phase)
        IDLE: if (go) phase <= RUN;
        RUN:  begin
          bin <= bin + 1'b1;
          if (!go) phase <= HOLD;
        end
        default: phase <= go ? RUN : IDLE;
      endcase
    end
  end

  assign gray = bin ^ (bin >> 1);
endmodule
)";

// An edge counter whose width and edge test come from a package in a second file.
constexpr const char* kEdgePackage = R"(library ieee;
use ieee.std_logic_1164.all;

package edge_pkg is
  constant COUNT_BITS : natural := 3;
  function is_rise(last, now : std_logic) return boolean;
end package edge_pkg;

package body edge_pkg is
  function is_rise(last, now : std_logic) return boolean is
  begin
    return last = '0' and now = '1';
  end function is_rise;
end package body edge_pkg;
)";

// `last` and `value` are signals, so inside the process `is_rise` compares the Pulse seen at the
// previous clock edge with the present one. A rise between two clock edges is counted once, at the
// later edge. The mixed-case port names matter to the test that expects them back unchanged.
constexpr const char* kEdgeCounter = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use work.edge_pkg.all;

entity Edge_Counter is
  port (
    Clk   : in  std_logic;
    Rst   : in  std_logic;
    Pulse : in  std_logic;
    Count : out std_logic_vector(COUNT_BITS - 1 downto 0)
  );
end entity Edge_Counter;

architecture rtl of Edge_Counter is
  signal last  : std_logic := '0';
  signal value : unsigned(COUNT_BITS - 1 downto 0) := (others => '0');
begin
  count_edges : process (Clk)
  begin
    if rising_edge(Clk) then
      last <= Pulse;
      if Rst = '1' then
        value <= (others => '0');
      elsif is_rise(last, Pulse) then
        value <= value + 1;
      end if;
    end if;
  end process count_edges;

  Count <= std_logic_vector(value);
end architecture rtl;
)";

// The result carries its own quotes and escapes, so a source with line breaks or quotes can be
// spliced into a request as it is.
std::string quoted(const std::string& text) {
  std::string out;
  hdl_engine::json::append_quoted(out, text);
  return out;
}

// The scenario is inserted as raw JSON, which lets a test pass one with an unknown field or a zero
// duration.
std::string rtl_request(const std::string& scenario) {
  return R"({"language":"sv","module":"gray_seq","revision":4,"source":)" + quoted(kSequencer) +
         R"(,"scenario":)" + scenario + "}";
}

// The clock rises every 10000 ps from 5000 on. Reset is released at 8000, so the edge at 15000
// only moves the phase from IDLE to RUN, and `bin` first counts at 25000. The edge at 55000 brings
// it to 4, where `gray` is 0100 xor 0010, or 0110.
constexpr const char* kSequencerScenario =
    R"({"duration_ps":60000,"inputs":[)"
    R"({"signal":"clk","values":[{"time_ps":0,"value":"0"},{"time_ps":5000,"value":"1"},{"time_ps":10000,"value":"0"},)"
    R"({"time_ps":15000,"value":"1"},{"time_ps":20000,"value":"0"},{"time_ps":25000,"value":"1"},)"
    R"({"time_ps":30000,"value":"0"},{"time_ps":35000,"value":"1"},{"time_ps":40000,"value":"0"},)"
    R"({"time_ps":45000,"value":"1"},{"time_ps":50000,"value":"0"},{"time_ps":55000,"value":"1"}]},)"
    R"({"signal":"rst_n","values":[{"time_ps":0,"value":"0"},{"time_ps":8000,"value":"1"}]},)"
    R"({"signal":"go","values":[{"time_ps":0,"value":"1"}]}],)"
    R"("observe":["gray","phase"]})";

// Only the architecture name varies; the source declares `rtl`. The clock edge at 5000 falls under
// reset. At 15000 Pulse is 1 after 0 and Count becomes 1, at 25000 Pulse is back to 0, and at
// 35000 it is 1 again and Count becomes 2. Answers give times in femtoseconds, so 15000 ps appears
// as 15000000.
std::string vhdl_request(const std::string& architecture) {
  return R"({"language":"vhdl","module":"Edge_Counter","architecture":")" + architecture +
         R"(","revision":11,"parameters":{},"source":)" + quoted(kEdgeCounter) +
         R"(,"dependencies":[{"name":"edge_pkg.vhd","text":)" + quoted(kEdgePackage) + R"(}],)"
         R"("scenario":{"duration_ps":40000,"inputs":[)"
         R"({"signal":"Clk","values":[{"time_ps":0,"value":"0"},{"time_ps":5000,"value":"1"},)"
         R"({"time_ps":10000,"value":"0"},{"time_ps":15000,"value":"1"},{"time_ps":20000,"value":"0"},)"
         R"({"time_ps":25000,"value":"1"},{"time_ps":30000,"value":"0"},{"time_ps":35000,"value":"1"}]},)"
         R"({"signal":"Rst","values":[{"time_ps":0,"value":"1"},{"time_ps":7000,"value":"0"}]},)"
         R"({"signal":"Pulse","values":[{"time_ps":0,"value":"0"},{"time_ps":12000,"value":"1"},)"
         R"({"time_ps":22000,"value":"0"},{"time_ps":27000,"value":"1"}]}],)"
         R"("observe":["Count","Pulse"]}})";
}

// The headless operation's result for the request, as compact JSON.
std::string headless(const std::string& op, const std::string& request) {
  // This core is separate from any harness, so a run here leaves the harness's generation count
  // alone.
  hdl_app::ApplicationCore core;
  std::string line = request;
  // The operation goes in right after the opening brace, with a trailing comma, so the request
  // must be an object with at least one key.
  line.insert(1, "\"op\":\"" + op + "\",");
  auto reply = hdl_engine::json::parse(core.request(line));
  EXPECT_TRUE(reply.ok());
  const auto* result = reply.value().find("result");
  // The message is evaluated only when the check fails; the request is then run a second time to
  // show the whole reply.
  EXPECT_NE(result, nullptr) << core.request(line);
  // A reply without a result gives an empty string, so the caller's comparison fails instead of a
  // null pointer being read.
  return result ? hdl_engine::json::to_string(*result) : "";
}

// Takes off the harness's "ok " prefix and writes the JSON again with the engine's writer, so
// spacing cannot make two equal answers differ. An answer without the prefix fails the check, and
// is returned unchanged if it does not parse either, so the later failure shows it.
std::string compact(const std::string& answer) {
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  auto parsed = hdl_engine::json::parse(answer.substr(answer.rfind("ok ", 0) == 0 ? 3 : 0));
  return parsed.ok() ? hdl_engine::json::to_string(parsed.value()) : answer;
}

// With the real simulators each command answers exactly what the headless operation answers
// for the same request, the page's "language" key ignored by both.
TEST(PreviewCommands, AnswerWhatTheHeadlessOperationsAnswer) {
  Harness h;
  const std::string rtl = rtl_request(kSequencerScenario);
  const std::string desktop_rtl = compact(h.call("simulate_rtl", R"({"request":)" + rtl + "}"));
  EXPECT_EQ(desktop_rtl, headless("rtl-simulate", rtl));
  EXPECT_NE(desktop_rtl.find(R"("name":"gray","samples":[{"time_fs":0,"value":"0000"})"), std::string::npos)
      << desktop_rtl;
  // The string is left open after the simulator's name, so any installed version matches.
  EXPECT_NE(desktop_rtl.find(R"("simulator":"Icarus Verilog)"), std::string::npos) << desktop_rtl;

  const std::string vhdl = vhdl_request("RTL");
  const std::string desktop_vhdl = compact(h.call("simulate_vhdl", R"({"request":)" + vhdl + "}"));
  EXPECT_EQ(desktop_vhdl, headless("vhdl-simulate", vhdl));
  // Looked up in lower case, given back as the user wrote them; two rising pulse edges counted.
  EXPECT_NE(desktop_vhdl.find(R"({"name":"Count","samples":[{"time_fs":0,"value":"000"},)"
                              R"({"time_fs":15000000,"value":"001"},{"time_fs":35000000,"value":"010"}],"width":3})"),
            std::string::npos)
      << desktop_vhdl;
  EXPECT_NE(desktop_vhdl.find(R"("architecture":"RTL")"), std::string::npos) << desktop_vhdl;
  // Each of the two commands took one generation from the harness's own state.
  EXPECT_EQ(h.state.simulations.run_generation->load(), 2u);
}

// Undecodable requests are the shell's invalid-args text naming the fault and start no run;
// a planner's refusal is its own sentence.
TEST(PreviewCommands, RefuseWhatTheCoreRefuses) {
  // `runs` is the generation count after the call. It tells the two kinds of refusal apart: a
  // request that does not decode leaves it at 0, while one the planner refuses has already taken
  // generation 1.
  const struct {
    const char* command;
    std::string request;
    std::string answer;
    std::uint64_t runs;
  } cases[] = {
      {"simulate_rtl",
       rtl_request(R"({"duration_ps":100,"inputs":[{"signal":"go","values":[{"time_ps":0,"value":"1","at":2}]}],)"
                   R"("observe":["gray"]})"),
       "error invalid args `request` for command `simulate_rtl`: unknown field `at`, expected `time_ps` or `value`",
       0},
      {"simulate_vhdl", R"({"module":"Edge_Counter","revision":1,"source":"","scenario":[1,[],["q"]]})",
       "error invalid args `request` for command `simulate_vhdl`: missing field `architecture`", 0},
      {"simulate_rtl", rtl_request(R"({"duration_ps":0,"inputs":[],"observe":["gray"]})"),
       "error Use a 1 ps–32 µs scenario with at most 128 inputs and 1–32 observed signals.", 1},
      {"simulate_vhdl", vhdl_request("behaviour"),
       "error Provide exactly one matching architecture in the selected sources.", 1},
  };
  // A fresh harness for each case starts the count at 0, so `runs` does not depend on the cases
  // before it.
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.call(c.command, R"({"request":)" + c.request + "}"), c.answer) << c.request;
    EXPECT_EQ(h.state.simulations.run_generation->load(), c.runs) << c.request;
  }
}

// Fake simulators first on PATH that log every start, and a private temporary directory.
class FakeSimulators : public ::testing::Test {
 protected:
  // The process id and a random number keep test processes running at the same time out of each
  // other's directories.
  FakeSimulators()
      : root_(fs::temp_directory_path() / ("hdl-previews-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(std::random_device()()))) {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "tmp");
    // Each script only appends its name and arguments to the events file and then succeeds. It
    // prints nothing and writes no output file.
    for (const char* tool : {"iverilog", "vvp", "ghdl"}) {
      const fs::path script = root_ / "bin" / tool;
      std::ofstream(script) << "#!/bin/sh\necho \"" << tool << " $*\" >> " << (root_ / "events").string() << "\n";
      // A script without execute permission would be passed over in the PATH search, and a real
      // simulator further along could run instead. The temporary stream has closed the file by
      // now, which matters because Linux refuses to execute a file still open for writing.
      fs::permissions(script, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    // The old PATH stays behind the fake directory, so other programs are still found.
    path_.emplace("PATH", (root_ / "bin").string() + ":" + (path ? path : ""));
    tmpdir_.emplace("TMPDIR", (root_ / "tmp").string());
  }
  ~FakeSimulators() override {
    // Both variables are reset by hand because members are destroyed only after the destructor's
    // body, which would leave them pointing into a directory already removed.
    path_.reset();
    tmpdir_.reset();
    fs::remove_all(root_);
  }
  // A file that was never created reads as an empty string, so "" means that no fake tool has
  // started.
  std::string events() const {
    std::ifstream in(root_ / "events");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path root_;
  std::optional<ScopedVariable> path_;
  std::optional<ScopedVariable> tmpdir_;
};

// Builds the typed request the job functions take, so a test can call them directly with a
// generation of its choice. The text must be valid JSON, since the parse result is used unchecked.
template <typename Request>
Request decoded(const std::string& text) {
  auto parsed = hdl_engine::json::parse(text);
  auto request = Request::from_value(parsed.value());
  EXPECT_TRUE(request.ok()) << request.error();
  return request.value();
}

// Jobs waiting for the worker lock when a newer run starts answer as soon as they get it,
// without planning or starting any tool; the worker lock is free again afterwards.
TEST_F(FakeSimulators, AJobWaitingForTheWorkerIsSupersededByANewerRun) {
  sim::Simulations simulations;
  // The futures are declared after `simulations` and outside the block. A future from `std::async`
  // waits in its destructor, so this order keeps `simulations` alive until the jobs end, and
  // releases the lock before anything waits for them.
  std::optional<std::future<hdl_engine::Result<std::string>>> rtl, vhdl;
  {
    auto held = simulations.worker->lock();
    ASSERT_TRUE(held);
    // `fetch_add` returns the old value, so adding 1 gives the generation just taken: 1 on a new
    // object. Both jobs get a copy, because `first` ends with this block while they may still be
    // running.
    const std::uint64_t first = simulations.run_generation->fetch_add(1) + 1;
    rtl = std::async(std::launch::async, [&, first] {
      return sim::simulate_rtl_job(decoded<hdl_app::simulation::rtl::Request>(rtl_request(kSequencerScenario)),
                                   simulations, first);
    });
    vhdl = std::async(std::launch::async, [&, first] {
      return sim::simulate_vhdl_job(decoded<hdl_app::simulation::vhdl::Request>(vhdl_request("rtl")), simulations,
                                    first);
    });
    // The pause gives both jobs time to reach the lock, but the result does not hang on it: a job
    // arriving later also finds a newer generation.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The generation must move on before `held` is released at the end of the block. The other way
    // round, a job could get the lock while its generation was still current and start a tool.
    simulations.run_generation->fetch_add(1);
  }
  // `get` waits for each job to end, so the events file and the temporary directory are looked at
  // only after both have finished.
  EXPECT_EQ(rtl->get().error(), "Simulation superseded by a newer edit");
  EXPECT_EQ(vhdl->get().error(), "Simulation superseded by a newer edit");
  EXPECT_EQ(events(), "");
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));

  // The current generation does run, and reaches the fake compiler.
  const auto answer = sim::simulate_rtl_job(decoded<hdl_app::simulation::rtl::Request>(rtl_request(kSequencerScenario)),
                                            simulations, simulations.run_generation->load());
  // The silent fake compiler cannot yield a simulation, so an error is expected. That the call
  // returns at all shows the superseded jobs left the lock free.
  EXPECT_FALSE(answer.ok());
  // `rfind` with position 0 tests only the start of the log: the version query comes first, then
  // the compilation. Whatever is logged after these is left open.
  EXPECT_EQ(events().rfind("iverilog -V\niverilog -g2012 -Wall -s zuzuzoviz_preview_0 -o simulation.vvp", 0), 0u)
      << events();
}

}  // namespace
