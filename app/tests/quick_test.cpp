// The quick counter simulation: decoding, the checks in their order, the generated testbench,
// and whole runs under Icarus Verilog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "app/files.hpp"
#include "app/simulation/kept_document.hpp"
#include "app/simulation/quick.hpp"
#include "app/tests/simulation_test_support.hpp"
#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::simulation::quick {
namespace {

// The port load is declared but never read by the process, which makes it a constant input: the
// plan has to drive it although no scenario here names it. The enable en gates counting, so this
// one source covers clock, reset, enable, constant input and output at once. Several tests edit
// this text by exact substring, so changing its wording or spacing breaks them too.
constexpr std::string_view kTop =
    "module top(input clk, input rst, input en, input load, output reg [3:0] count);\n"
    "  always @(posedge clk or posedge rst)\n"
    "    if (rst) count <= 4'd0;\n"
    "    else if (en) count <= count + 4'd1;\n"
    "endmodule\n";

// The defaults fit kTop. Two enable samples at a 10 ns period make a run of 20 ns, and the
// testbench text, durations and sample times expected below all follow from these numbers.
Request request(std::string source, std::string module = "top", std::string output = "count") {
  Request r;
  r.source = std::move(source);
  r.module = std::move(module);
  r.output = std::move(output);
  r.revision = 7;
  r.scenario.clock_period_ns = 10;
  r.scenario.reset_ns = 3;
  r.scenario.enable = {true, false};
  return r;
}

// The whole testbench is compared, so any change in the generated text shows here. Its delays are
// in picoseconds: the 10 ns period becomes a toggle every 5000, and each enable sample holds for
// 10000. Reset rises after 1 and falls 2999 later, at 3000 ps, which is the requested 3 ns.
TEST(QuickSimulation, WritesTheTestbenchOfTheExample) {
  auto planned = plan(request(std::string(kTop)));
  // Asserted rather than expected, because value() is read straight afterwards.
  ASSERT_TRUE(planned.ok()) << planned.error();
  const Plan& p = planned.value();
  EXPECT_EQ(p.testbench,
            "`timescale 1ps/1ps\n"
            "module zuzuzoviz_quick_tb;\n"
            "reg clk;\n"
            "reg rst;\n"
            "reg en;\n"
            "reg load;\n"
            "\n"
            "top dut(.clk(clk), .rst(rst), .en(en), .load(load), .count());\n"
            "initial begin\n"
            "load = 1'b0;\n"
            "clk = 0; rst = 0;\n"
            "$dumpfile(\"trace.vcd\");\n"
            "$dumpvars(0, dut.clk, dut.rst, dut.en, dut.count);\n"
            "#1 rst = 1;\n"
            "#2999 rst = 0;\n"
            "end\n"
            "always #5000 clk = ~clk;\n"
            "initial begin\n"
            "en = 1'b1;\n"
            "#10000;\n"
            "en = 1'b0;\n"
            "end\n"
            "\n"
            "initial begin #20000; $dumpflush; $finish; end\n"
            "endmodule\n");
  // Two enable samples of 10 ns each give 20 ns, or 20,000,000 fs; the same span appears as #20000
  // in the testbench.
  EXPECT_EQ(p.duration_fs, 20'000'000u);
  // The request named no inputs. The plan returns its scenario with load filled in as false, so
  // the result states what was really driven.
  EXPECT_EQ(p.scenario.inputs, (std::map<std::string, bool>{{"load", false}}));
  // The order is clock, reset, enable, output, the same as in the $dumpvars line; the constant
  // input load is driven but not observed.
  EXPECT_EQ(p.observed, (std::vector<std::string>{"clk", "rst", "en", "count"}));
  EXPECT_EQ(p.counter.module, "top");

  // A counter without an enable: no enable block, nothing observed for it; a constant input
  // named true is driven with 1.
  Request plain = request(
      "module top(input clk, input rst, input load, output reg [3:0] count);\n"
      "  always @(posedge clk or posedge rst)\n"
      "    if (rst) count <= 4'd0;\n"
      "    else count <= count + 4'd1;\n"
      "endmodule\n");
  plain.scenario.inputs = {{"load", true}};
  auto planned_plain = plan(plain);
  ASSERT_TRUE(planned_plain.ok()) << planned_plain.error();
  EXPECT_EQ(planned_plain.value().observed, (std::vector<std::string>{"clk", "rst", "count"}));
  const std::string& tb = planned_plain.value().testbench;
  EXPECT_NE(tb.find("load = 1'b1;\n"), std::string::npos) << tb;
  // The search string joins the clock line directly to the finishing block, which proves that no
  // enable block stands between them. The run still lasts 20000 ps, since the number of enable
  // samples sets its length even when the counter has no enable.
  EXPECT_NE(tb.find("always #5000 clk = ~clk;\n\ninitial begin #20000;"), std::string::npos) << tb;
}

// The first diagnostic the engine gives inside the module of this source.
std::string first_diagnostic(const std::string& source) {
  auto document = hdl_engine::Document::create(source, hdl_engine::lexer::Language::sv);
  EXPECT_TRUE(document.finish().ok());
  const auto& syntax = document.resolved_syntax();
  EXPECT_FALSE(syntax.diagnostics.empty());
  // The expectation above does not stop the function, so the empty list is handled again here;
  // calling front() on it would be undefined.
  return syntax.diagnostics.empty() ? "" : syntax.diagnostics.front().message;
}

TEST(QuickSimulation, ChecksInTheirOrder) {
  const std::string scenario_text =
      "Use a 2\u20131000 ns clock, a positive reset shorter than one cycle, and 1\u201332 enable samples";
  const std::string top(kTop);
  // Padded with a comment to exactly 1 MiB, and one byte more.
  std::string mib = top + "//";
  // The filler leaves one byte for the newline: current size + (1,048,576 - current size - 1) + 1
  // comes to exactly 1,048,576. The newline also ends the comment.
  mib += std::string(1'048'576 - mib.size() - 1, 'x') + "\n";
  ASSERT_EQ(mib.size(), 1'048'576u);
  const std::string with_syntax_error =
      "module top(input clk, input rst, output reg [3:0] count);\n"
      "  always @(posedge clk or posedge rst) begin\n"
      "    if (rst) count <= 4'd0;\n"
      "    else count <= count + 4'd1;\n"
      "endmodule\n";
  // Pins the message itself. Without it, a source that stopped giving a diagnostic would yield an
  // empty string, which in the table below means that a plan is expected.
  ASSERT_EQ(first_diagnostic(with_syntax_error), "Process contains incomplete or unsupported statements");
  struct Case {
    const char* what;
    Request request;
    std::string expected;  // empty: the plan is made
  };
  // Takes the request by value and returns the changed copy, so no row can affect another.
  auto with = [](Request r, auto change) {
    change(r);
    return r;
  };
  // Most rows break one rule or sit on its boundary. The second breaks two, an oversized source
  // and a 1 ns clock, and expects the size message, which fixes that the size is checked before
  // the scenario.
  const Case cases[] = {
      {"exactly 1 MiB", request(mib), ""},
      {"one byte more, before the scenario",
       with(request(mib + " "), [](Request& r) { r.scenario.clock_period_ns = 1; }),
       "Use the full simulator for source larger than 1 MiB"},
      {"the smallest scenario", with(request(top), [](Request& r) {
         // Every value is at its lower bound together: a 2 ns clock, a 1 ns reset, which is still
         // shorter than the period, and a single enable sample. The rows after it step just
         // outside the bounds, such as a reset of 10 ns against a period of 10 ns.
         r.scenario.clock_period_ns = 2;
         r.scenario.reset_ns = 1;
         r.scenario.enable = {true};
       }),
       ""},
      {"a 1 ns clock", with(request(top), [](Request& r) { r.scenario.clock_period_ns = 1; }), scenario_text},
      {"a 1001 ns clock", with(request(top), [](Request& r) { r.scenario.clock_period_ns = 1001; }), scenario_text},
      {"no reset", with(request(top), [](Request& r) { r.scenario.reset_ns = 0; }), scenario_text},
      {"a reset of one period", with(request(top), [](Request& r) { r.scenario.reset_ns = 10; }), scenario_text},
      {"no enable samples", with(request(top), [](Request& r) { r.scenario.enable.clear(); }), scenario_text},
      {"33 enable samples", with(request(top), [](Request& r) { r.scenario.enable.assign(33, true); }),
       scenario_text},
      {"32 enable samples", with(request(top), [](Request& r) { r.scenario.enable.assign(32, true); }), ""},
      {"a syntax error inside the module", request(with_syntax_error), first_diagnostic(with_syntax_error)},
      {"no such module", request(top, "other"), "This source no longer contains a supported, complete counter process"},
      {"no such output", request(top, "top", "load"),
       "This source no longer contains a supported, complete counter process"},
      {"an enable driven inside",
       request("module top(input clk, input rst, output reg [3:0] count);\n"
               "  wire en;\n"
               "  assign en = 1'b1;\n"
               "  always @(posedge clk or posedge rst)\n"
               "    if (rst) count <= 4'd0;\n"
               "    else if (en) count <= count + 4'd1;\n"
               "endmodule\n"),
       "en is generated inside the design. Select its enclosing testbench instead of replacing the internal "
       "driver."},
      {"a scenario input naming the clock", with(request(top), [](Request& r) { r.scenario.inputs = {{"clk", true}}; }),
       "The scenario contains an input not available as a constant module input"},
      {"a scenario input naming an output",
       with(request(top), [](Request& r) { r.scenario.inputs = {{"count", true}}; }),
       "The scenario contains an input not available as a constant module input"},
      {"a scenario input that is no port",
       with(request(top), [](Request& r) { r.scenario.inputs = {{"nothing", true}}; }),
       "The scenario contains an input not available as a constant module input"},
      {"a vector input the scenario does not name",
       request("module top(input clk, input rst, input [7:0] data, output reg [3:0] count);\n"
               "  always @(posedge clk or posedge rst)\n"
               "    if (rst) count <= 4'd0;\n"
               "    else count <= count + 4'd1;\n"
               "endmodule\n"),
       "Provide a testbench for vector input data"},
      {"an inout port",
       request("module top(input clk, input rst, inout pad, output reg [3:0] count);\n"
               "  always @(posedge clk or posedge rst)\n"
               "    if (rst) count <= 4'd0;\n"
               "    else count <= count + 4'd1;\n"
               "endmodule\n"),
       "Quick simulation needs a testbench for bidirectional or escaped ports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto planned = plan(c.request);
    // Success is mapped to the empty string, so one comparison serves both kinds of row, and
    // error() is read only after a failure.
    EXPECT_EQ(planned.ok() ? "" : planned.error(), c.expected);
  }
}

// Both processes share clock, reset and module, so only the output name in the request can tell
// them apart.
TEST(QuickSimulation, TheRequestsOutputChoosesTheCounter) {
  const std::string two =
      "module top(input clk, input rst, output reg [3:0] a, output reg [3:0] b);\n"
      "  always @(posedge clk or posedge rst)\n"
      "    if (rst) a <= 4'd0;\n"
      "    else a <= a + 4'd1;\n"
      "  always @(posedge clk or posedge rst)\n"
      "    if (rst) b <= 4'd0;\n"
      "    else b <= b + 4'd1;\n"
      "endmodule\n";
  for (const char* output : {"a", "b"}) {
    auto planned = plan(request(two, "top", output));
    ASSERT_TRUE(planned.ok()) << planned.error();
    EXPECT_EQ(planned.value().counter.output, output);
    EXPECT_EQ(planned.value().observed.back(), output);
  }
}

// Plans of one source after another through one kept document, each as a fresh one gives it.
TEST(QuickSimulation, AKeptDocumentPlansAsAFreshOneAfterEveryEdit) {
  const std::string top(kTop);
  // Each edit starts from the untouched top, not from the edit before, so neighbouring sources can
  // differ in two places. Only the first match is replaced, and a pattern that is not found makes
  // replace throw std::out_of_range instead of passing unnoticed.
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string text = top;
    return text.replace(text.find(from), from.size(), to);
  };
  // The list mixes changes inside the process with a renamed module, then returns to the first
  // text and repeats it. The return shows whether anything from the earlier edits lingers; the
  // repeat gives a plan with no change at all.
  const std::string sources[] = {
      top,
      edited("count + 4'd1", "count + 4'd2"),
      edited("    else if (en) count", "    else count"),
      edited("    if (rst) count <= 4'd0;\n", "    if (rst) ;\n"),
      edited("module top(", "module bottom("),
      top,
      top,
  };
  // Flattens a plan or its error into one string, so failures are compared as strictly as
  // successes. Of a plan, only the testbench and the counter's output take part.
  const auto text = [](const hdl_engine::Result<Plan>& p) {
    return p.ok() ? p.value().testbench + "|" + p.value().counter.output : "error: " + p.error();
  };
  // Declared outside the loop so that its state carries over from one source to the next; the
  // right-hand plan of each comparison gets no kept document.
  KeptDocument kept;
  for (const std::string& source : sources)
    EXPECT_EQ(text(plan(request(source), &kept)), text(plan(request(source)))) << source;
  // Seven sources make six steps between neighbours, and the last step goes from top to top. That
  // leaves five real changes: neither the first source nor the repeated one counts as an edit.
  EXPECT_EQ(kept.edits(), 5u);
}

// Returns a parse error, a decoding error or a short summary as plain text. The summary holds the
// module name and the number of enable samples, enough to show that fields landed in their places.
std::string decoded(std::string_view text) {
  auto tree = hdl_engine::json::parse(text);
  if (!tree.ok()) return tree.error();
  auto r = Request::from_content(tree.value());
  return r.ok() ? "ok " + r.value().module + " " + std::to_string(r.value().scenario.enable.size()) : r.error();
}

// Objects and positional arrays are both accepted, and a positional scenario may leave out its
// inputs. The outer object tolerates extra fields such as note, while the scenario rejects an
// unknown one such as clock. The number 4294967296 is 2^32, the first value too large for a u32.
TEST(QuickSimulation, DecodesTheRequestAndItsStrictScenario) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"op":"quick-simulate","note":1,"source":"s","module":"m","output":"o","revision":1,)"
       R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true]}})",
       "ok m 1"},
      {R"(["s","m","o",1,[10,3,[true,false]]])", "ok m 2"},
      {R"({"source":"s","module":"m","output":"o","revision":1,)"
       R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true],"clock":5}})",
       "unknown field `clock`, expected one of `clock_period_ns`, `reset_ns`, `enable`, `inputs`"},
      {R"({"op":"quick-simulate"})", "missing field `source`"},
      {R"({"source":"s","module":"m","output":"o","revision":1,"scenario":{"reset_ns":3,"enable":[]}})",
       "missing field `clock_period_ns`"},
      {R"({"source":"s","module":"m","output":"o","revision":-1,"scenario":[10,3,[]]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"source":"s","module":"m","output":"o","revision":1,"scenario":[4294967296,3,[]]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"source":"s","module":"m","output":"o","revision":1,"scenario":[-10,3,[]]})",
       "invalid value: integer `-10`, expected u32"},
      {R"({"source":"s","module":"m","output":"o","revision":1,"scenario":[10,3,[1]]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"source":"s","module":"m","output":"o","revision":1,"scenario":[10,3,[],{"load":1}]})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decoded(text), expected) << text;
}

// Only some fields are set, so the text also fixes how the rest appear: the counter's delay,
// enable and width as null, region_id and the span's ends as 0. Keys come out in alphabetical
// order at every level, not in the order of assignment.
TEST(QuickSimulation, OutcomeAsJson) {
  Outcome o;
  o.revision = 3;
  o.counter.module = "top";
  o.counter.clock = "clk";
  o.counter.reset = "rst";
  o.counter.output = "count";
  o.scenario.clock_period_ns = 10;
  o.scenario.reset_ns = 3;
  o.scenario.enable = {true};
  o.scenario.inputs = {{"load", false}};
  o.simulator = "Icarus Verilog";
  o.duration_fs = 10'000'000;
  o.signals = {{"clk", 1, {{0, "0"}}}};
  EXPECT_EQ(hdl_engine::json::to_string(o.to_value()),
            R"({"counter":{"clock":"clk","delay":null,"enable":null,"module":"top","output":"count",)"
            R"("region_id":0,"reset":"rst","span":{"end":0,"start":0},"width":null},"diagnostics":"",)"
            R"("duration_fs":10000000,"revision":3,"scenario":{"clock_period_ns":10,"enable":[true],)"
            R"("inputs":{"load":false},"reset_ns":3},"signals":[{"name":"clk","samples":[{"time_fs":0,)"
            R"("value":"0"}],"width":1}],"simulator":"Icarus Verilog"})");
}

// Runs with Icarus Verilog, the work directories made inside a folder of the test's own.
class QuickRun : public test_support::PrivateTmpdirTest {
 protected:
  QuickRun() : PrivateTmpdirTest("hdl-vorlen-quick-test-") {}
};

TEST_F(QuickRun, SimulatesTheExampleCounter) {
  auto source = read_utf8_file(std::string(HDL_EXAMPLES) + "/quick_counter.sv");
  ASSERT_TRUE(source.ok());
  Request r = request(source.value(), "quick_counter", "count");
  // The third sample keeps enable low from 20 to 30 ns. The rising edge at 25 ns falls inside that
  // span, so the counter holds its value there and four clock edges give only three increments.
  r.scenario.enable = {true, true, false, true};
  auto outcome = simulate(r);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const Outcome& o = outcome.value();
  EXPECT_EQ(o.revision, 7u);
  EXPECT_EQ(o.duration_fs, 40'000'000u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the installed version open.
  EXPECT_EQ(o.simulator.rfind("Icarus Verilog version ", 0), 0u) << o.simulator;
  // The design has no `timescale: it takes the one that comes first on the compile line.
  EXPECT_EQ(o.diagnostics, "design.sv:2: warning: timescale for quick_counter inherited from another file.\n"
                           "timescale.sv:1: ...: The inherited timescale is here.\n");
  // Asserted, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(o.signals.size(), 4u);
  EXPECT_EQ(o.signals[0].name, "clk");
  EXPECT_EQ(o.signals[1].name, "rst");
  EXPECT_EQ(o.signals[2].name, "en");
  EXPECT_EQ(o.signals[3].name, "count");
  EXPECT_EQ(o.signals[3].width, 4u);
  // Reset at 1 ps; counting on the rising edges at 5, 15 and 35 ns (enable low from 20 to 30).
  EXPECT_EQ(test_support::samples(o.signals[3]), "0=xxxx 1000=0000 5000000=0001 15000000=0010 35000000=0011 ");
  // Four enable samples give three entries: the first two are equal, and only changes of value are
  // listed.
  EXPECT_EQ(test_support::samples(o.signals[2]), "0=1 20000000=0 30000000=1 ");
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(QuickRun, TellsToInstallIcarusVerilogWhenItIsMissing) {
  // The test's own folder becomes the whole search path, so neither iverilog nor vvp can be found
  // through it. The optional lets the override be destroyed right after the one call that needs
  // it, before the results are checked.
  std::optional<test_support::ScopedVariable> path(std::in_place, "PATH", tmp_.string());
  auto outcome = simulate(request(std::string(kTop)));
  path.reset();
  EXPECT_EQ(outcome.ok() ? "" : outcome.error(),
            "Install Icarus Verilog (iverilog and vvp) on this computer to run quick simulation.");
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(QuickRun, PassesTheCompilersComplaintOn) {
  // The counter is fine; another module holds a syntax error only the compiler looks at.
  Request r = request(std::string(kTop));
  // The broken module comes after a complete top, so planning succeeds and the failure arises only
  // when the source is compiled.
  r.source += "module other; wire w = ; endmodule\n";
  auto outcome = simulate(r);
  ASSERT_FALSE(outcome.ok());
  // The fixed heading is checked as a prefix and the compiler's own text only for "syntax error",
  // so the rest of its wording may vary.
  EXPECT_EQ(outcome.error().rfind("iverilog could not simulate this source:\n", 0), 0u) << outcome.error();
  EXPECT_NE(outcome.error().find("syntax error"), std::string::npos) << outcome.error();
  EXPECT_TRUE(work_directories_gone());
}

}  // namespace
}  // namespace hdl_app::simulation::quick
