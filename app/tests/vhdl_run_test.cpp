// The VHDL preview run under GHDL: whole runs with the real program, the steps' order and
// logs with a stand-in, the failures, and the work directory.
#include <gtest/gtest.h>

#include <string>

#include "app/core.hpp"
#include "app/files.hpp"
#include "app/simulation/vhdl.hpp"
#include "app/tests/simulation_test_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::simulation::vhdl {
namespace {

using rtl::Input;
using rtl::Source;

// Runs whole VHDL simulations through simulate() and checks the waveform samples, the diagnostics
// or the failure text that come back. VhdlRun gives each test a private temporary folder and uses
// the GHDL found on the search path, while VhdlStandIn replaces the search path to get predictable
// output and a run without a trace. The tests that simulate end by checking that the folder is
// empty again, after success and failure alike. The last tests call the helper functions directly
// and send a request as JSON through ApplicationCore.
constexpr std::string_view kCounter =
    "library ieee;\n"
    "use ieee.std_logic_1164.all;\n"
    "use ieee.numeric_std.all;\n"
    "entity counter is\n"
    "  port (clk : in std_logic; load : in std_logic_vector(3 downto 0); q : out unsigned(3 downto 0));\n"
    "end entity;\n"
    "architecture rtl of counter is\n"
    "  signal level : real := 1.5;\n"
    "begin\n"
    "  step : process (clk)\n"
    "  begin\n"
    "    if rising_edge(clk) then\n"
    "      q <= unsigned(load);\n"
    "    end if;\n"
    "  end process;\n"
    "end architecture;\n";

// load changes at 12'000 ps, between the rising clk edges at 5'000 and 15'000, so q must hold its
// old value until the second edge. Q is observed in upper case to exercise the name matching.
Request example() {
  Request r;
  r.architecture = "rtl";
  r.rtl.source = std::string(kCounter);
  r.rtl.module = "counter";
  r.rtl.revision = 3;
  r.rtl.scenario.duration_ps = 20'000;
  r.rtl.scenario.inputs = {Input{"clk", {{0, "0"}, {5'000, "1"}, {10'000, "0"}, {15'000, "1"}}},
                           Input{"load", {{0, "0011"}, {12'000, "1x1z"}}}};
  r.rtl.scenario.observe = {"Q", "clk"};
  return r;
}

using test_support::samples;
using test_support::ScopedVariable;

class VhdlRun : public test_support::PrivateTmpdirTest {
 protected:
  // The prefix is joined with the process id, so test processes running at the same time use
  // separate folders.
  VhdlRun() : PrivateTmpdirTest("hdl-vorlen-vhdl-test-") {}
};

// The design's real signal, level, is not observed, and the run must cope with it without listing
// it among the signals.
TEST_F(VhdlRun, SimulatesTheExampleWithAnUnobservedReal) {
  auto outcome = simulate(example());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const Outcome& o = outcome.value();
  EXPECT_EQ(o.module, "counter");
  EXPECT_EQ(o.architecture, "rtl");
  EXPECT_EQ(o.revision, 3u);
  // Results are in femtoseconds: 20'000 ps * 1'000 = 20'000'000 fs.
  EXPECT_EQ(o.duration_fs, 20'000'000u);
  EXPECT_EQ(o.scenario, example().rtl.scenario);
  EXPECT_EQ(o.simulator.rfind("GHDL ", 0), 0u) << o.simulator;
  EXPECT_EQ(o.simulator.find('\n'), std::string::npos);
  // The testbench ends the run with a stop, and GHDL's notice of it is not a message about the
  // design.
  EXPECT_EQ(o.diagnostics.find("simulation stopped"), std::string::npos) << o.diagnostics;
  ASSERT_EQ(o.signals.size(), 2u);
  // Observed as "Q": the trace names it q.
  EXPECT_EQ(o.signals[0].name, "Q");
  EXPECT_EQ(o.signals[0].width, 4u);
  // q is uuuu until the first rising edge, because nothing has assigned it. It takes 0011 at 5'000
  // ps and 1x1z at 15'000 ps; the change of load at 12'000 ps leaves no sample of its own.
  EXPECT_EQ(samples(o.signals[0]), "0=uuuu 5000000=0011 15000000=1x1z ");
  EXPECT_EQ(o.signals[1].name, "clk");
  EXPECT_EQ(samples(o.signals[1]), "0=0 5000000=1 10000000=0 15000000=1 ");
  EXPECT_TRUE(work_directories_gone());
}

// GHDL checks the literal's length against the constrained signal while making the testbench,
// before the width assertion could run; either way the run ends with GHDL's own words.
TEST_F(VhdlRun, ALoadOfTheWrongWidthStopsTheRun) {
  Request r = example();
  // Three digits for a port of four. The plan does not refuse this, so the mismatch is left for
  // GHDL to find.
  r.rtl.scenario.inputs[1].values = {{0, "011"}};
  auto outcome = simulate(std::move(r));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().rfind("ghdl could not simulate this source:\n", 0), 0u) << outcome.error();
  EXPECT_NE(outcome.error().find("zuzuzoviz_stimulus_0_port_1 <= \"011\";"), std::string::npos) << outcome.error();
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(VhdlRun, ADesignErrorComesWithTheImportLog) {
  Request r = example();
  // The 20 is the length of "q <= unsigned(load);". Without the conversion a std_logic_vector is
  // assigned to an unsigned, which is a type error in VHDL.
  r.rtl.source.replace(r.rtl.source.find("q <= unsigned(load);"), 20, "q <= load;");
  auto outcome = simulate(std::move(r));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().rfind("ghdl could not simulate this source:\n", 0), 0u) << outcome.error();
  // Sources are written under numbered names, so GHDL's message names source_0.vhd and not the
  // request's file.
  EXPECT_NE(outcome.error().find("source_0.vhd"), std::string::npos) << outcome.error();
  EXPECT_TRUE(work_directories_gone());
}

// With the stand-in first on the search path.
class VhdlStandIn : public VhdlRun {
 protected:
  // As a member of the derived class it is set after the base has made the folder and put back
  // before the base removes it.
  ScopedVariable path_{"PATH", std::string(HDL_GHDL_STAND_IN)};
};

TEST_F(VhdlStandIn, ImportsNumberedSourcesAndKeepsTheRunLogButItsStopNotice) {
  ScopedVariable trace("HDL_STAND_IN_TRACE", "1");
  Request r = example();
  // Neither name appears in the import line below: the files are numbered, so a blank or a parent
  // folder in a name never reaches the command line or the disk.
  r.rtl.dependencies = {Source{"b.vhd", "-- b\n"}, Source{"../a name.vhd", "-- a\n"}};
  r.rtl.scenario.observe = {"Q"};
  auto outcome = simulate(std::move(r));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // The logs are joined in the order import, make, run. The last line stays because it carries no
  // "@" and time, which the dropped notice has.
  EXPECT_EQ(outcome.value().diagnostics,
            "imported --std=08 source_0.vhd source_1.vhd source_2.vhd scenario.vhd\n"
            "made --std=08 zuzuzoviz_vhdl_preview_0\n"
            "warning: something odd\n"
            "simulation stopped\n");
  EXPECT_EQ(outcome.value().simulator, "GHDL");
  ASSERT_EQ(outcome.value().signals.size(), 1u);
  EXPECT_EQ(outcome.value().signals[0].name, "Q");
  EXPECT_EQ(samples(outcome.value().signals[0]), "0=0 20000000=1 ");
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(VhdlStandIn, ARunWithoutATraceSaysSo) {
  auto outcome = simulate(example());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().rfind("No VHDL waveform was produced: ", 0), 0u) << outcome.error();
  // The message must go on after the prefix and give a reason.
  EXPECT_GT(outcome.error().size(), std::string("No VHDL waveform was produced: ").size());
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(VhdlRun, WithoutGhdlAsksToInstallIt) {
  // The search path holds only the test's own folder, which contains no ghdl, so the outcome does
  // not depend on what is installed.
  ScopedVariable path("PATH", tmp_.string());
  auto outcome = simulate(example());
  EXPECT_EQ(outcome.ok() ? "" : outcome.error(), "Install GHDL on this computer to run VHDL quick simulation.");
  EXPECT_TRUE(work_directories_gone());
}

TEST(VhdlRunParts, DiagnosticsWaveOptionsAndNames) {
  // Carriage returns are removed, the timed stop notice is dropped, and the unfinished last line
  // gets its line break.
  EXPECT_EQ(diagnostics("i\n", "m\n", "simulation stopped @20001fs\r\nwarn\r\nlast"), "i\nm\nwarn\nlast\n");
  // Only a line that starts with the timed notice is dropped, so the notice without a time and the
  // one in mid-line both stay, as does the blank line.
  EXPECT_EQ(diagnostics("", "", "simulation stopped\n\n x simulation stopped @1fs\n"),
            "simulation stopped\n\n x simulation stopped @1fs\n");
  // Each path is put below the testbench and its instance, in lower case and with dots turned into
  // slashes: U1.Count becomes /tb/dut/u1/count.
  EXPECT_EQ(wave_options("tb", "dut", {"Q", "U1.Count"}), "$ version 1.1\n/tb/dut/q\n/tb/dut/u1/count\n");
  EXPECT_EQ(lowercase_names({"Q", "u1.CNT", "x"}), (std::vector<std::string>{"q", "u1.cnt", "x"}));
  auto missing = trace_text(hdl_engine::Result<std::string>(hdl_engine::Error{"gone"}));
  EXPECT_EQ(missing.ok() ? "" : missing.error(), "No VHDL waveform was produced: gone");
}

TEST_F(VhdlRun, TheBlinkerThroughTheApplicationCore) {
  auto source = read_utf8_file(std::string(HDL_EXAMPLES) + "/blinker.vhd");
  ASSERT_TRUE(source.ok());
  hdl_engine::json::Value request = hdl_engine::json::Value::object();
  request.set("op", hdl_engine::json::Value("vhdl-simulate"));
  request.set("source", hdl_engine::json::Value(source.value()));
  request.set("module", hdl_engine::json::Value("blinker"));
  request.set("architecture", hdl_engine::json::Value("rtl"));
  request.set("revision", hdl_engine::json::Value(std::uint64_t{2}));
  request.set("parameters", hdl_engine::json::parse(R"({"period":2})").value());
  // clk rises at 5'000, 15'000, 25'000 and 35'000 ps, and rst falls at 12'000. With a period of 2,
  // LED goes high at 25'000 ps, the second rising edge after reset.
  auto scenario = hdl_engine::json::parse(
      R"({"duration_ps":40000,"observe":["LED"],"inputs":[)"
      R"({"signal":"clk","values":[[0,"0"],[5000,"1"],[10000,"0"],[15000,"1"],[20000,"0"],[25000,"1"],)"
      R"([30000,"0"],[35000,"1"]]},{"signal":"rst","values":[[0,"1"],[12000,"0"]]}]})");
  ASSERT_TRUE(scenario.ok());
  request.set("scenario", scenario.value());
  ApplicationCore core;
  auto reply = hdl_engine::json::parse(core.request(hdl_engine::json::to_string(request)));
  ASSERT_TRUE(reply.ok());
  const auto* result = reply.value().find("result");
  ASSERT_NE(result, nullptr) << hdl_engine::json::to_string(reply.value());
  EXPECT_EQ(hdl_engine::json::to_string(*result->find("signals")),
            R"([{"name":"LED","samples":[{"time_fs":0,"value":"0"},{"time_fs":25000000,"value":"1"}],"width":1}])");
  EXPECT_EQ(result->find("architecture")->as_string(), "rtl");
  EXPECT_TRUE(work_directories_gone());

  // The plan answers too, and a repeated key in the application request keeps its last value.
  std::string text = hdl_engine::json::to_string(request);
  // The 20 is the length of the replaced "op" pair, quotes and colon included.
  text.replace(text.find(R"("op":"vhdl-simulate")"), 20, R"("op":"vhdl-simulation-plan")");
  // Inserted just after the opening brace, "other" comes before the request's own "rtl". The plan
  // succeeds only if the later value wins; Request::from_text by itself refuses the repeat.
  text.insert(1, R"("architecture":"other",)");
  auto plan_reply = hdl_engine::json::parse(core.request(text));
  ASSERT_TRUE(plan_reply.ok());
  const auto* planned = plan_reply.value().find("result");
  ASSERT_NE(planned, nullptr) << core.request(text);
  EXPECT_EQ(planned->find("top")->as_string(), "zuzuzoviz_vhdl_preview_0");
  // The request says period, and the constant carries the upper-case spelling of the declaration.
  EXPECT_NE(planned->find("testbench")->as_string().find("  constant PERIOD : natural := 2;"), std::string::npos);
}

}  // namespace
}  // namespace hdl_app::simulation::vhdl
