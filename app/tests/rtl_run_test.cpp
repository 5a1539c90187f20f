// The RTL preview run under Icarus Verilog: whole runs, the compiler's and the simulator's
// failures, and the work directory.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core.hpp"
#include "app/files.hpp"
#include "app/simulation/rtl.hpp"
#include "app/tests/simulation_test_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::simulation::rtl {
namespace {

using test_support::samples;
using test_support::ScopedVariable;

// The cases below lean on the shape of this request: module counter, three source lines without a
// `timescale, the 4-bit input en at inputs[1] and the 4-bit signal q.
Request example() { return test_support::rtl_example(); }

// Gives each test a private temporary directory, tmp_, in which the runs make their work
// directories. work_directories_gone() can therefore check after a run, passed or failed, that no
// work directory stayed behind.
class RtlRun : public test_support::PrivateTmpdirTest {
 protected:
  RtlRun() : PrivateTmpdirTest("hdl-vorlen-rtl-test-") {}
};

// One whole run from request to outcome: identity fields, version text, echoed scenario, samples
// and compiler diagnostics.
TEST_F(RtlRun, SimulatesTheExample) {
  auto outcome = simulate(example());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const Outcome& o = outcome.value();
  EXPECT_EQ(o.module, "counter");
  EXPECT_EQ(o.revision, 9u);
  EXPECT_EQ(o.duration_fs, 20'000'000u);
  // rfind with position 0 can match only at the start, so this is a prefix test; the version
  // number after it may be anything. The next check holds the text to a single line.
  EXPECT_EQ(o.simulator.rfind("Icarus Verilog version ", 0), 0u) << o.simulator;
  EXPECT_EQ(o.simulator.find('\n'), std::string::npos);
  // The scenario comes back with the outcome, its x and z bits as they were given.
  EXPECT_EQ(o.scenario.inputs[1].values[1].value, "1x1z");
  ASSERT_EQ(o.signals.size(), 1u);
  EXPECT_EQ(o.signals[0].name, "q");
  EXPECT_EQ(o.signals[0].width, 4u);
  // samples() writes each sample as time=value and a space, with the time in femtoseconds: the
  // value set at 5,000 ps shows as 5000000.
  EXPECT_EQ(samples(o.signals[0]), "0=0000 5000000=1x1z ");
  // The design has no `timescale: it takes the one that comes first on the compile line.
  EXPECT_NE(o.diagnostics.find("inherited from another file"), std::string::npos) << o.diagnostics;
  EXPECT_TRUE(work_directories_gone());
}

// A design that writes files of its own: every one counts against the work directory's bound.
TEST_F(RtlRun, WhatTheDesignWritesIsBounded) {
  // Both designs write fast (wide vectors dumped every step, a long literal line), so that
  // even a slow, busy machine passes the bound well within the time limit.
  const std::string line(4095, 'a');
  // The first design flips four 4,096-bit vectors at each step, and its trace goes to a file name
  // of its own. The second writes 4,095 letters and a newline, 4,096 bytes a time, so 16,384
  // writes fill 64 MiB. Its forever loop has no delay: simulated time stands still there, and the
  // scenario's duration can never end that run.
  const std::pair<const char*, std::string> designs[] = {
      {"its own trace", R"(module flood(input logic clk, output logic q);
  logic [4095:0] w0 = 0, w1 = 0, w2 = 0, w3 = 0;
  initial begin
    $dumpfile("other.vcd");
    $dumpvars(0, flood);
  end
  always #1 begin
    w0 = ~w0; w1 = ~w1; w2 = ~w2; w3 = ~w3;
  end
  assign q = w0[0] ^ clk;
endmodule
)"},
      {"a file of its own", R"(module flood(input logic clk, output logic q);
  integer fd;
  initial begin
    fd = $fopen("big.bin", "w");
    forever $fwrite(fd, ")" + line + R"(\n");
  end
  assign q = clk;
endmodule
)"},
  };
  for (const auto& [name, source] : designs) {
    SCOPED_TRACE(name);
    Request r;
    r.source = std::string(source);
    r.module = "flood";
    // Long enough that the first design, which does advance in time, meets the size bound before
    // its scenario ends.
    r.scenario.duration_ps = 32'000'000;
    r.scenario.inputs = {Input{"clk", {{0, "0"}}}};
    r.scenario.observe = {"q"};
    auto outcome = simulate(r);
    // A run that succeeds against expectation is compared as "ok", so the failure message shows
    // which of the two happened.
    EXPECT_EQ(outcome.ok() ? "ok" : outcome.error(), "The simulation wrote more than 64 MiB.");
    EXPECT_TRUE(work_directories_gone());
  }
}

// Generate blocks, with or without the generate keywords, leave the module whole: a block
// that declares a vector and nests an if; for-generate loops with a genvar, if- and
// case-generate, named and unnamed blocks, nested.
TEST_F(RtlRun, ModulesWithGenerateBlocksRun) {
  // One module with the parameters to override, where an empty map leaves the defaults, and the
  // samples expected for each observed signal.
  struct Case {
    const char* source;
    const char* module;
    std::map<std::string, std::int64_t> parameters;
    std::vector<std::pair<std::string, std::string>> observed;  // signal, samples
  };
  // All three get d = 100 and a clk that rises at 5,000 ps. In gen, W = 2 picks g and then
  // shallow, so q follows clk. In lanes, the edge loads q[0] = d[0] = 0, q[1] = ~d[1] = 1 and q[2]
  // = d[2] = 1, giving 110; MODE 0 makes p the parity of q, 0, and both are x before the edge. In
  // chain, the two OR stages pass clk on because d[0] and d[1] are 0, and the last stage ANDs it
  // with d[2] = 1, so q follows clk.
  const Case cases[] = {
      {R"(module gen #(parameter int W = 2) (input logic clk, input logic [2:0] d, output logic q);
  if (W > 1) begin : g
    logic [1:0] t;
    if (W > 3) begin : deep
      assign t = 2'b00;
    end else begin : shallow
      assign t = {clk, clk};
    end
    assign q = t[0];
  end else begin : h
    assign q = clk;
  end
endmodule
)",
       "gen",
       {},
       {{"q", "0=0 5000000=1 "}}},
      {R"(module lanes #(parameter int N = 3, parameter int MODE = 1)
    (input logic clk, input logic [N-1:0] d, output logic [N-1:0] q, output logic p);
  genvar i;
  generate
    for (i = 0; i < N; i = i + 1) begin : lane
      if (i % 2 == 0) begin : even
        always @(posedge clk) q[i] <= d[i];
      end else begin
        always @(posedge clk) q[i] <= ~d[i];
      end
    end
    case (MODE)
      0: assign p = ^q;
      default: begin : any
        assign p = |q;
      end
    endcase
  endgenerate
endmodule
)",
       "lanes",
       {{"MODE", 0}},
       {{"q", "0=xxx 5000000=110 "}, {"p", "0=x 5000000=0 "}}},
      {R"(module chain #(parameter int N = 3) (input logic clk, input logic [N-1:0] d, output logic q);
  logic [N:0] s;
  assign s[0] = clk;
  generate
    for (genvar k = 0; k < N; k++) begin : stage
      if (k == N - 1) begin : last
        assign s[k+1] = s[k] & d[k];
      end else
        assign s[k+1] = s[k] | d[k];
    end : stage
  endgenerate
  assign q = s[N];
endmodule
)",
       "chain",
       {},
       {{"q", "0=0 5000000=1 "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Request r;
    r.source = c.source;
    r.module = c.module;
    r.parameters = c.parameters;
    r.scenario.duration_ps = 10'000;
    // One stimulus serves every case, so each module declares d with three bits, even gen, which
    // does not read it: a value whose width differs from its port stops the run.
    r.scenario.inputs = {Input{"clk", {{0, "0"}, {5'000, "1"}}}, Input{"d", {{0, "100"}}}};
    // The signals are asked for in the order of the expectations, and the outcome is read by the
    // same index below.
    for (const auto& [signal, expected] : c.observed) r.scenario.observe.push_back(signal);
    auto outcome = simulate(r);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    // Has to stop the test when it fails, since the loop after it indexes signals up to
    // observed.size().
    ASSERT_EQ(outcome.value().signals.size(), c.observed.size());
    for (std::size_t i = 0; i < c.observed.size(); ++i)
      EXPECT_EQ(samples(outcome.value().signals[i]), c.observed[i].second) << c.observed[i].first;
    EXPECT_TRUE(work_directories_gone());
  }
}

// Delays run in the testbench's picoseconds unless the source sets its own unit.
TEST_F(RtlRun, DelaysRunInTheirSourcesTimeUnit) {
  // The edge comes at 5,000 ps. In picoseconds #1 puts the change at 5,001 ps, which is 5001000
  // fs; under `timescale 1ns/1ps it is 1,000 ps later, at 6,000 ps or 6000000 fs. A q that never
  // saw the edge would stay x.
  constexpr std::string_view kDelayed = R"(module delayed(input logic clk, input logic a, output logic q);
  always @(posedge clk) q <= #1 a;
endmodule
)";
  // Without a directive of its own the compiler says where the unit came from.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"", "0=x 5001000=1 ", "source_0.sv:1: warning: timescale for delayed inherited from another file.\n"
                            "timescale.sv:1: ...: The inherited timescale is here.\n"},
      {"`timescale 1ns/1ps\n", "0=x 6000000=1 ", ""},
  };
  for (const auto& [directive, expected, diagnostics] : cases) {
    SCOPED_TRACE(directive);
    Request r;
    r.source = directive + std::string(kDelayed);
    r.module = "delayed";
    r.scenario.duration_ps = 20'000;
    r.scenario.inputs = {Input{"clk", {{0, "0"}, {5'000, "1"}}}, Input{"a", {{0, "1"}}}};
    r.scenario.observe = {"q"};
    auto outcome = simulate(r);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(samples(outcome.value().signals[0]), expected);
    // Compared whole, so that any further line in the compiler's log fails the case.
    EXPECT_EQ(outcome.value().diagnostics, diagnostics);
  }
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(RtlRun, AnEmptyCompileLogGivesEmptyDiagnostics) {
  Request r = example();
  // With its own `timescale the module inherits none, and the warning that the plain example gets
  // goes away.
  r.source = "`timescale 1ps/1ps\n" + r.source;
  auto outcome = simulate(r);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.value().diagnostics, "");
  EXPECT_TRUE(work_directories_gone());
}

// The main source is source_0.sv and the dependencies follow from 1 in their given order, so a
// caller's file name never becomes a path.
TEST_F(RtlRun, DependenciesAreCompiledUnderNumberedNames) {
  Request r;
  r.source =
      "`timescale 1ps/1ps\n"
      "module top(input [1:0] a, output [1:0] y);\n"
      "  wire [1:0] w;\n"
      "  inv u1(.a(a), .y(w));\n"
      "  inv2 u2(.a(w), .y(y));\n"
      "endmodule\n";
  r.module = "top";
  // One name climbs out of the directory and the other holds a space; used as they are, either
  // could upset the files written or the compile line.
  r.dependencies = {{"../x.sv", "`timescale 1ps/1ps\nmodule inv(input [1:0] a, output [1:0] y);\n"
                                "  assign y = ~a;\nendmodule\n"},
                    {"a b.sv", "`timescale 1ps/1ps\nmodule inv2(input [1:0] a, output [1:0] y);\n"
                               "  assign y = {a[0], a[1]};\nendmodule\n"}};
  // inv inverts a and inv2 swaps the two bits. From a = 01, u1.y is 10 and y is 01; at 40 ps a =
  // 11 makes both 00. The path u1.y reaches into an instance whose module comes from a dependency.
  r.scenario = Scenario{100, {Input{"a", {{0, "01"}, {40, "11"}}}}, {"y", "u1.y"}};
  auto outcome = simulate(r);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_EQ(outcome.value().signals.size(), 2u);
  EXPECT_EQ(samples(outcome.value().signals[0]), "0=01 40000=00 ");
  EXPECT_EQ(outcome.value().signals[1].name, "u1.y");
  EXPECT_EQ(samples(outcome.value().signals[1]), "0=10 40000=00 ");
  EXPECT_EQ(outcome.value().diagnostics, "");

  // The compiler names the files it was given: the second dependency is source_2.sv.
  r.dependencies[1].text += "module broken; wire w = ; endmodule\n";
  outcome = simulate(r);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().rfind("iverilog could not simulate this source:\n", 0), 0u) << outcome.error();
  EXPECT_NE(outcome.error().find("source_2.sv:"), std::string::npos) << outcome.error();
  // The caller's own name for the file must not turn up in the message.
  EXPECT_EQ(outcome.error().find("a b.sv"), std::string::npos) << outcome.error();
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(RtlRun, AWidthThatDiffersFromThePortStopsTheRun) {
  Request r = example();
  // The port en has four bits and this value two. Nothing in the source is wrong, so the compile
  // passes.
  r.scenario.inputs[1].values = {{0, "10"}};
  auto outcome = simulate(r);
  ASSERT_FALSE(outcome.ok());
  // The prefix names vvp, not iverilog: the widths are compared when the simulation runs.
  EXPECT_EQ(outcome.error().rfind("vvp could not simulate this source:\n", 0), 0u) << outcome.error();
  EXPECT_NE(outcome.error().find("Input en expects 4 bits, provided 2"), std::string::npos) << outcome.error();
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(RtlRun, TheCompilersComplaintComesWithItsLog) {
  // The module is fine; another one holds a syntax error only the compiler looks at.
  Request r = example();
  r.source += "module other; wire w = ; endmodule\n";
  auto outcome = simulate(r);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().rfind("iverilog could not simulate this source:\n", 0), 0u) << outcome.error();
  EXPECT_NE(outcome.error().find("source_0.sv:4: syntax error"), std::string::npos) << outcome.error();
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(RtlRun, AnObservedNameTheModuleLacksIsNamed) {
  struct Case {
    std::vector<std::string> observe;
    std::string prefix;  // of the error
  };
  // The unknown name comes second in the first case and first in the second: its place in the list
  // makes no difference, and the known q beside it is not blamed.
  const Case cases[] = {
      {{"q", "nope"}, "nope is not a signal of counter; observe a signal the module declares."},
      {{"u1.q", "q"}, "u1.q is not a signal of counter; observe a signal the module declares."},
      // With an error of the source as well, the compiler's text stands whole.
      {{"nope"}, "iverilog could not simulate this source:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.observe.front());
    Request r = example();
    r.scenario.observe = c.observe;
    // Picks the third case by its address, which works only while c is a reference into cases;
    // with a copy the addresses would differ and the faulty module would never be added.
    if (&c == &cases[2]) r.source += "module other; wire w = ; endmodule\n";
    auto outcome = simulate(r);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().rfind(c.prefix, 0), 0u) << outcome.error();
  }
  EXPECT_TRUE(work_directories_gone());
}

TEST_F(RtlRun, ARefusedPlanStartsNothing) {
  // With no program to find, anything started would answer with the install hint instead.
  Request refused = example();
  // An expression instead of a signal path, which the plan refuses.
  refused.scenario.observe = {"a+b"};
  // tmp_ holds no programs, so neither iverilog nor vvp can be found. The optional lets reset()
  // end the override before the expectations are checked.
  std::optional<ScopedVariable> path(std::in_place, "PATH", tmp_.string());
  auto outcome = simulate(refused);
  // The control: a valid request under the same PATH does get the install hint, which shows that
  // the refusal above came before any program was looked for.
  auto missing = simulate(example());
  path.reset();
  EXPECT_EQ(outcome.ok() ? "" : outcome.error(),
            "Choose distinct HDL signal paths without expressions or array selections.");
  EXPECT_EQ(missing.ok() ? "" : missing.error(),
            "Install Icarus Verilog (iverilog and vvp) on this computer to run quick simulation.");
  EXPECT_TRUE(work_directories_gone());
}

// The same kind of run through the JSON interface, with the counter from the examples folder.
TEST_F(RtlRun, TheExampleCounterThroughTheApplicationCore) {
  auto source = read_utf8_file(std::string(HDL_EXAMPLES) + "/counter.sv");
  ASSERT_TRUE(source.ok());
  hdl_engine::json::Value request = hdl_engine::json::Value::object();
  request.set("op", hdl_engine::json::Value("rtl-simulate"));
  request.set("source", hdl_engine::json::Value(source.value()));
  request.set("module", hdl_engine::json::Value("counter"));
  request.set("revision", hdl_engine::json::Value(std::uint64_t{1}));
  request.set("parameters", hdl_engine::json::parse(R"({"WIDTH":4})").value());
  // Each value is a pair of time in picoseconds and bits. clk rises at 5000, 15000, 25000 and
  // 35000, and rst falls at 12000, between the first two edges.
  auto scenario = hdl_engine::json::parse(
      R"({"duration_ps":40000,"observe":["count"],"inputs":[)"
      R"({"signal":"clk","values":[[0,"0"],[5000,"1"],[10000,"0"],[15000,"1"],[20000,"0"],[25000,"1"],)"
      R"([30000,"0"],[35000,"1"]]},{"signal":"rst","values":[[0,"1"],[12000,"0"]]},)"
      R"({"signal":"en","values":[[0,"1"]]}]})");
  ASSERT_TRUE(scenario.ok());
  request.set("scenario", scenario.value());
  // Both requests must go to one core, since the version answer is kept from one request to the
  // next.
  ApplicationCore core;
  const std::string first = core.request(hdl_engine::json::to_string(request));
  // The second run takes the kept version answer: the reply is the same.
  EXPECT_EQ(core.request(hdl_engine::json::to_string(request)), first);
  auto reply = hdl_engine::json::parse(first);
  ASSERT_TRUE(reply.ok());
  const auto* result = reply.value().find("result");
  ASSERT_NE(result, nullptr) << hdl_engine::json::to_string(reply.value());
  // count is unknown until the edge at 5,000 ps, which finds rst high and clears it; the three
  // later edges count to 1, 2 and 3. The comparison is on the written text, so the order of the
  // members matters too.
  EXPECT_EQ(hdl_engine::json::to_string(*result->find("signals")),
            R"([{"name":"count","samples":[{"time_fs":0,"value":"xxxx"},{"time_fs":5000000,"value":"0000"},)"
            R"({"time_fs":15000000,"value":"0001"},{"time_fs":25000000,"value":"0010"},)"
            R"({"time_fs":35000000,"value":"0011"}],"width":4}])");
  // 40,000 ps at 1,000 fs each.
  EXPECT_EQ(result->find("duration_fs")->as_u64(), 40'000'000u);
  EXPECT_TRUE(work_directories_gone());
}

}  // namespace
}  // namespace hdl_app::simulation::rtl
