// The RTL preview's plan: the checks in their order, with their limits on both sides, and the
// generated testbench.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/core.hpp"
#include "app/simulation/kept_document.hpp"
#include "app/simulation/rtl.hpp"
#include "app/tests/simulation_test_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::simulation::rtl {
namespace {

using test_support::kRtlCounter;

Request example() { return test_support::rtl_example(); }

// Pins the whole generated text, so a change of spacing or statement order in the generator fails
// here. The example drives clk and en of `counter` and observes q, with no parameter overrides.
TEST(RtlPlan, WritesTheTestbenchOfTheExample) {
  auto planned = plan(example());
  ASSERT_TRUE(planned.ok()) << planned.error();
  const Plan& p = planned.value();
  // Each register takes its width from its input's digits: 1'b0 gives [0:0], 4'b0000 gives [3:0].
  // Delays are differences between change times: changes at 0, 5000 and 10000 ps give two #5000
  // steps, and an input is assigned only at the times it has a value. The end is a separate
  // initial block counting from zero, so #20000 is the full duration. The two blanks in `counter
  // dut` are where an override list would stand. The $bits checks leave the comparison of port
  // width and value width to the simulator.
  EXPECT_EQ(p.testbench,
            "`timescale 1ps/1ps\n"
            "module zuzuzoviz_preview_0;\n"
            "reg [0:0] zuzuzoviz_input_0;\n"
            "reg [3:0] zuzuzoviz_input_1;\n"
            "counter  dut(.clk(zuzuzoviz_input_0), .en(zuzuzoviz_input_1), .q());\n"
            "initial begin\n"
            "if ($bits(dut.clk) != 1) $fatal(1, \"Input clk expects %0d bits, provided 1\", $bits(dut.clk));\n"
            "if ($bits(dut.en) != 4) $fatal(1, \"Input en expects %0d bits, provided 4\", $bits(dut.en));\n"
            "$dumpfile(\"trace.vcd\");\n"
            "$dumpvars(0, dut.q);\n"
            "zuzuzoviz_input_0 = 1'b0;\n"
            "zuzuzoviz_input_1 = 4'b0000;\n"
            "#5000;\n"
            "zuzuzoviz_input_0 = 1'b1;\n"
            "zuzuzoviz_input_1 = 4'b1x1z;\n"
            "#5000;\n"
            "zuzuzoviz_input_0 = 1'b0;\n"
            "end\n"
            "initial begin #20000; $dumpflush; $finish; end\n"
            "endmodule\n");
  EXPECT_EQ(p.top, "zuzuzoviz_preview_0");
  EXPECT_EQ(p.module, "counter");
  EXPECT_EQ(p.revision, 9u);
  EXPECT_EQ(p.scenario.inputs[1].values[1].value, "1x1z");
  // The selected text is handed on under the fixed name selected.sv; with no dependencies it is
  // the only source.
  EXPECT_EQ(p.sources, (std::vector<Source>{{"selected.sv", std::string(kRtlCounter)}}));
  // Looks at the serialized plan as well, since the plan's scenario writes each value as an object
  // with time_ps and value.
  const std::string written = hdl_engine::json::to_string(p.to_value());
  EXPECT_NE(written.find(R"({"time_ps":5000,"value":"1x1z"})"), std::string::npos) << written;
}

// Two orders meet here: overrides are sorted by parameter name, while sources keep the order of
// the request with the selected text in front.
TEST(RtlPlan, OverridesInNameOrderAndSourcesInRequestOrder) {
  Request r;
  r.source =
      "module m #(parameter WIDTH = 4, parameter DEPTH = 2, parameter OFFSET = 0) (input clk, output q);\n"
      "  assign q = clk;\n"
      "endmodule\n";
  r.module = "m";
  // Given as WIDTH then DEPTH, expected as DEPTH then WIDTH. OFFSET is declared but not
  // overridden, so it must not appear in the instance.
  r.parameters = {{"WIDTH", 8}, {"DEPTH", 4}};
  // The first dependency shares the name selected.sv with the chosen source. Both must stay in the
  // list as separate entries, so the name alone does not identify a source.
  r.dependencies = {{"selected.sv", "module a; endmodule\n"}, {"../x.sv", "module b; endmodule\n"}};
  r.scenario = Scenario{10, {Input{"clk", {{0, "0"}}}}, {"q"}};
  auto planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  // The leading line break in the searched text makes the match start at the beginning of a line,
  // so nothing may stand before the module name.
  EXPECT_NE(planned.value().testbench.find("\nm #(.DEPTH(4), .WIDTH(8)) dut(.clk(zuzuzoviz_input_0), .q());\n"),
            std::string::npos)
      << planned.value().testbench;
  EXPECT_EQ(planned.value().sources, (std::vector<Source>{{"selected.sv", r.source},
                                                          {"selected.sv", "module a; endmodule\n"},
                                                          {"../x.sv", "module b; endmodule\n"}}));
  // A negative override is written as it is inside its parentheses, and the name order puts OFFSET
  // before WIDTH.
  r.parameters = {{"OFFSET", -2}, {"WIDTH", 8}};
  planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  EXPECT_NE(planned.value().testbench.find("\nm #(.OFFSET(-2), .WIDTH(8)) dut("), std::string::npos);
}

// A module of `inputs` one-bit inputs i0, i1, ... and one output, each input given `values`
// values one picosecond apart.
Request many_inputs(int inputs, int values) {
  Request r;
  r.module = "wide";
  r.source = "module wide(";
  // Every input leaves a trailing comma, which is valid because the output q always follows.
  for (int i = 0; i < inputs; ++i) r.source += "input i" + std::to_string(i) + ", ";
  r.source += "output q);\nendmodule\n";
  // Long enough for the times 0 to `values` - 1 of the callers, and for the extra value that one
  // case adds at 500 ps.
  r.scenario.duration_ps = 1'000;
  r.scenario.observe = {"q"};
  for (int i = 0; i < inputs; ++i) {
    Input input{"i" + std::to_string(i), {}};
    // Times rise by one from zero, as the plan demands, and the digits alternate: 0 at even times,
    // 1 at odd ones.
    for (int t = 0; t < values; ++t) input.values.push_back({static_cast<std::uint64_t>(t), t % 2 ? "1" : "0"});
    r.scenario.inputs.push_back(std::move(input));
  }
  return r;
}

// A module with `outputs` outputs after its one input.
std::string with_outputs(int outputs) {
  // The input counts as a port too: 127 outputs make the 128 ports that are still accepted, 128
  // outputs make 129.
  std::string s = "module m(input clk";
  for (int i = 0; i < outputs; ++i) s += ", output o" + std::to_string(i);
  return s + ");\nendmodule\n";
}

// The module behind the base request. WIDTH sizes no port; it is there for the parameter cases to
// name. The text ends with a line break, so another module can be appended directly.
constexpr std::string_view kModule =
    "module m #(parameter WIDTH = 4) (input clk, input [1:0] d, output reg [1:0] q);\n"
    "  always @(posedge clk) q <= d;\n"
    "endmodule\n";

// A request the plan accepts, from which each case departs. Several cases rely on its layout:
// inputs[0] is clk, inputs[1] is the two-digit d, and the duration of 100 ps makes 99 the last
// allowed time.
Request base() {
  Request r;
  r.source = std::string(kModule);
  r.module = "m";
  r.scenario.duration_ps = 100;
  r.scenario.inputs = {Input{"clk", {{0, "0"}, {50, "1"}}}, Input{"d", {{0, "00"}}}};
  r.scenario.observe = {"q"};
  return r;
}

// Each case changes the base request and expects one exact sentence. The order of the checks shows
// where a request breaks several rules at once: the sentence of the earliest check must win, so
// moving a check in the plan can fail a case even when every limit stays the same.
TEST(RtlPlan, ChecksInTheirOrder) {
  // The sentences are compared whole. Those that start with a blank follow the name of the signal
  // at fault, so the cases put "d", "clk" or another name in front.
  const std::string too_large = "Use the full simulator for more than 64 dependencies or 1 MiB of source.";
  const std::string ordinary = "Quick simulation needs an ordinary HDL module name.";
  const std::string names = "Simulation dependencies need distinct source names.";
  const std::string unambiguous = "Select one unambiguous HDL module from the source.";
  const std::string incomplete = "Complete the module interface before running quick simulation.";
  const std::string ports = "Use the full simulator for modules with more than 128 ports.";
  const std::string enclosing = "Provide an enclosing testbench for bidirectional, interface or escaped ports.";
  const std::string scenario =
      "Use a 1 ps\u201332 \u00b5s scenario with at most 128 inputs and 1\u201332 observed signals.";
  const std::string initial = " needs an initial value at time zero and at most 512 timed values.";
  const std::string digits = "Input values must contain 1\u20134096 binary or X/Z digits.";
  const std::string equal = " must use equal-width binary or X/Z values.";
  const std::string times = "Input times must increase strictly and remain before the scenario end.";
  const std::string changes = "Use at most 4096 input changes in a quick simulation.";
  const std::string not_input = " is not one external module input; internal drivers cannot be replaced.";
  const std::string paths = "Choose distinct HDL signal paths without expressions or array selections.";
  // The module padded with a comment to exactly 1 MiB.
  std::string mib = std::string(kModule) + "//";
  // The size already counts the module and the two slashes; the further 1 is for the closing line
  // break. That break ends the comment, so text appended later is not swallowed by it.
  mib += std::string(1'048'576 - mib.size() - 1, 'x') + "\n";
  ASSERT_EQ(mib.size(), 1'048'576u);

  using Change = std::function<void(Request&)>;
  // The texts are empty, so these cases reach the limit on the number of dependencies without
  // adding to the size of the source.
  auto deps = [](int n) {
    return [n](Request& r) {
      for (int i = 0; i < n; ++i) r.dependencies.push_back({"d" + std::to_string(i) + ".sv", ""});
    };
  };
  // The tested name comes second, after a.sv, so passing "a.sv" gives the repeated name. The inner
  // lambda holds its own copy because it runs long after this call has returned.
  auto dep_named = [](std::string name) {
    return [name](Request& r) { r.dependencies = {{"a.sv", ""}, {name, ""}}; };
  };
  auto source = [](std::string text) { return [text](Request& r) { r.source = text; }; };
  auto observe = [](std::vector<std::string> paths) { return [paths](Request& r) { r.scenario.observe = paths; }; };
  // Replaces the values of d, the second input of the base request; clk stays valid, so a refusal
  // comes from d.
  auto d_values = [](std::vector<ValueAt> values) {
    return [values](Request& r) { r.scenario.inputs[1].values = values; };
  };
  // The names q0 to q32, one more than may be observed. One case drops the last and turns q31 into
  // a second q0: 32 paths pass the count, and the repetition is then caught by the path check.
  std::vector<std::string> thirty_three;
  for (int i = 0; i < 33; ++i) thirty_three.push_back("q" + std::to_string(i));
  // 513 values at the times 0 to 512, one more than an input may have. The cases using them raise
  // the duration to 1000 ps, since with 100 ps the times would break a rule of their own.
  std::vector<ValueAt> many(513);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = {i, "01"};

  struct Case {
    const char* what;
    Change change;
    std::string expected;  // empty: the plan is made
  };
  // The rows follow the order of the checks, mostly with the last accepted and the first refused
  // amount side by side. Two accepted rows show what the plan leaves open: d may get 4096 digits
  // though the port has two bits, because width is compared in the testbench, and u1.q may be
  // observed though the module has no such instance. The row with 129 ports also lacks the port d
  // that its scenario drives, yet the port limit is reported.
  const Case cases[] = {
      {"the base request", [](Request&) {}, ""},
      {"64 dependencies", deps(64), ""},
      {"65 dependencies, before the module name", [&](Request& r) { deps(65)(r); r.module = "a b"; }, too_large},
      {"exactly 1 MiB", source(mib), ""},
      {"one byte more", source(mib + " "), too_large},
      {"1 MiB with a dependency's text", [&](Request& r) { r.source = mib; r.dependencies = {{"a.sv", " "}}; },
       too_large},
      {"a module name with a blank", [](Request& r) { r.module = "a b"; }, ordinary},
      {"an escaped module name", [](Request& r) { r.module = "\\m"; }, ordinary},
      {"a system name", [](Request& r) { r.module = "$m"; }, ordinary},
      {"a dependency name of 256 bytes", dep_named(std::string(256, 'n')), ""},
      {"a dependency name of 257 bytes", dep_named(std::string(257, 'n')), names},
      {"an empty dependency name", dep_named(""), names},
      {"a tab in a dependency name", dep_named("a\tb.sv"), names},
      {"a delete in a dependency name", dep_named("a\x7f.sv"), names},
      {"U+0085 in a dependency name", dep_named("a\xc2\x85.sv"), names},
      {"U+00A0 in a dependency name", dep_named("a\xc2\xa0.sv"), ""},
      {"a repeated dependency name, before the module", [&](Request& r) { dep_named("a.sv")(r); r.module = "x"; },
       names},
      {"a dependency named selected.sv", dep_named("selected.sv"), ""},
      {"a dependency named ../x.sv", dep_named("../x.sv"), ""},
      {"a module defined only in a dependency",
       [](Request& r) {
         // The copy has to come before the next line overwrites the source. The module then exists
         // only in the dependency, which must not count: the module is picked from the selected
         // text alone.
         r.dependencies = {{"other.sv", r.source}};
         r.source = "module other; endmodule\n";
       },
       unambiguous},
      {"a module defined twice", source(std::string(kModule) + std::string(kModule)), unambiguous},
      {"no such module", [](Request& r) { r.module = "counter"; }, unambiguous},
      {"a module without its end", source("module m(input clk, input [1:0] d, output [1:0] q);\n"), incomplete},
      {"128 ports", [&](Request& r) { r.source = with_outputs(127); r.scenario.inputs.pop_back(); r.scenario.observe = {"o0"}; },
       ""},
      {"129 ports", [&](Request& r) { r.source = with_outputs(128); }, ports},
      {"an inout port", source("module m(input clk, input [1:0] d, inout q);\nendmodule\n"), enclosing},
      {"an interface port", source("module m(bus_if.master b, input clk, input [1:0] d, output [1:0] q);\nendmodule\n"),
       enclosing},
      {"an interface port after an input",
       source("module m(input clk, bus_if.master b, input [1:0] d, output [1:0] q);\nendmodule\n"), enclosing},
      {"a ref port", source("module m(input clk, input [1:0] d, output [1:0] q, ref r);\nendmodule\n"), enclosing},
      {"an escaped port", source("module m(input clk, input [1:0] d, output \\q! );\nendmodule\n"), enclosing},
      {"an unknown parameter", [](Request& r) { r.parameters = {{"WIDTH", 2}, {"DEPTH", 2}}; },
       "Parameter DEPTH is unavailable or ambiguous in this module."},
      {"parameters checked in name order", [](Request& r) { r.parameters = {{"ZZ", 2}, {"AA", 2}}; },
       "Parameter AA is unavailable or ambiguous in this module."},
      {"a parameter that is no name", [](Request& r) { r.parameters = {{"WIDTH[0]", 2}}; },
       "Parameter WIDTH[0] is unavailable or ambiguous in this module."},
      {"a duration of 32,000,000 ps", [](Request& r) { r.scenario.duration_ps = 32'000'000; }, ""},
      {"a duration of 32,000,001 ps", [](Request& r) { r.scenario.duration_ps = 32'000'001; }, scenario},
      {"a duration of 0", [](Request& r) { r.scenario.duration_ps = 0; }, scenario},
      {"no observed path", observe({}), scenario},
      {"32 observed paths, the later check fails",
       [&](Request& r) { r.scenario.observe.assign(thirty_three.begin(), thirty_three.end() - 1); r.scenario.observe.back() = "q0"; },
       paths},
      {"33 observed paths", observe(thirty_three), scenario},
      {"129 inputs", [](Request& r) { r.scenario.inputs.resize(129, r.scenario.inputs[0]); }, scenario},
      {"an input that is no port", [](Request& r) { r.scenario.inputs[0].signal = "x"; }, "x" + not_input},
      {"an input naming an output", [](Request& r) { r.scenario.inputs[0].signal = "q"; }, "q" + not_input},
      {"an input twice", [](Request& r) { r.scenario.inputs.push_back(r.scenario.inputs[0]); }, "clk" + not_input},
      {"an input that is no name", [](Request& r) { r.scenario.inputs[0].signal = "clk[0]"; }, "clk[0]" + not_input},
      {"a first value at 1 ps", d_values({{1, "01"}}), "d" + initial},
      {"no values", d_values({}), "d" + initial},
      {"512 values", [&](Request& r) { r.scenario.duration_ps = 1'000; r.scenario.inputs[1].values.assign(many.begin(), many.end() - 1); },
       ""},
      {"513 values", [&](Request& r) { r.scenario.duration_ps = 1'000; r.scenario.inputs[1].values = many; },
       "d" + initial},
      {"an empty first value", d_values({{0, ""}}), digits},
      {"a first value of 4,096 digits", d_values({{0, std::string(4096, '0')}}), ""},
      {"a first value of 4,097 digits", d_values({{0, std::string(4097, '0')}}), digits},
      {"1X and 0z", d_values({{0, "1X"}, {10, "0z"}}), ""},
      {"the value 2", d_values({{0, "2"}}), "d" + equal},
      {"the value 1-0", d_values({{0, "1-0"}}), "d" + equal},
      {"a later value of another width", d_values({{0, "01"}, {10, "1"}}), "d" + equal},
      {"two values at one time", d_values({{0, "01"}, {10, "10"}, {10, "11"}}), times},
      {"a value at the duration", d_values({{0, "01"}, {100, "10"}}), times},
      {"a value before the duration", d_values({{0, "01"}, {99, "10"}}), ""},
      {"32 inputs of 128 values", [](Request& r) { r = many_inputs(32, 128); }, ""},
      {"one value more",
       [](Request& r) {
         // 32 inputs of 128 values are 32 x 128 = 4096 changes, exactly the limit.
         r = many_inputs(32, 128);
         // Input 7 now has 129 values, far below its own limit of 512, and 500 ps lies after its
         // last time and before the end, so only the total of 4097 is at fault. The added 1 equals
         // the value at 127 ps and still counts.
         r.scenario.inputs[7].values.push_back({500, "1"});
       },
       changes},
      {"an undriven input", [](Request& r) { r.scenario.inputs.pop_back(); },
       "Provide a timed input for d. Unknown inputs are not silently tied to zero."},
      {"the path u1.q", observe({"u1.q"}), ""},
      {"the path u1[0].q", observe({"u1[0].q"}), paths},
      {"the path a+b", observe({"a+b"}), paths},
      {"the path .q", observe({".q"}), paths},
      {"the path q.", observe({"q."}), paths},
      {"a repeated path", observe({"q", "d", "q"}), paths},
      {"a path of 512 bytes", observe({"u." + std::string(510, 'q')}), ""},
      {"a path of 513 bytes", observe({"u." + std::string(511, 'q')}), paths},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for every case, so no change leaks into the next one.
    Request r = base();
    c.change(r);
    auto planned = plan(std::move(r));
    // A plan that was made is compared as the empty string, matching the empty `expected` of the
    // accepted cases.
    EXPECT_EQ(planned.ok() ? "" : planned.error(), c.expected);
  }
}

// Either case is accepted on input, but the plan's own scenario and its testbench carry lower case
// only, so both show the same digits.
TEST(RtlPlan, ValuesAreLowerCasedInTheEcho) {
  Request r = base();
  r.scenario.inputs[1].values = {{0, "1X"}, {10, "0z"}, {20, "ZX"}};
  auto planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  const auto& values = planned.value().scenario.inputs[1].values;
  EXPECT_EQ(values[0].value, "1x");
  EXPECT_EQ(values[1].value, "0z");
  EXPECT_EQ(values[2].value, "zx");
  EXPECT_NE(planned.value().testbench.find("zuzuzoviz_input_1 = 2'bzx;\n"), std::string::npos);
}

TEST(RtlPlan, TakesTheFirstFreeTestbenchName) {
  Request r = base();
  // Occupies the first candidate name within the selected source itself, so the testbench has to
  // move on to number 1.
  r.source += "module zuzuzoviz_preview_0; endmodule\n";
  auto planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  EXPECT_EQ(planned.value().top, "zuzuzoviz_preview_1");
  // A search backwards from position 0 can match only at the start, so this checks that the
  // testbench begins with its timescale and the chosen name.
  EXPECT_EQ(planned.value().testbench.rfind("`timescale 1ps/1ps\nmodule zuzuzoviz_preview_1;\n", 0), 0u);
  // The dependencies count too, the unfinished ones included.
  r.dependencies = {{"a.sv", "module zuzuzoviz_preview_1; endmodule\n"}, {"b.sv", "module zuzuzoviz_preview_2("}};
  // Number 0 is still taken by the source, 1 and 2 now by the dependencies, which leaves 3. A
  // clash would give the simulator two modules of one name.
  planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  EXPECT_EQ(planned.value().top, "zuzuzoviz_preview_3");

  std::set<std::string> taken;
  // Takes the numbers 0 to 126, leaving 127 as the last candidate.
  for (int n = 0; n < 127; ++n) taken.insert("zuzuzoviz_preview_" + std::to_string(n));
  EXPECT_EQ(testbench_name(taken), "zuzuzoviz_preview_127");
  taken.insert("zuzuzoviz_preview_127");
  // There are 128 candidates, 0 to 127. With all of them taken the function returns no name rather
  // than trying 128.
  EXPECT_EQ(testbench_name(taken), std::nullopt);
  // A module counts without its endmodule, the VHDL entity e does not count, and a, defined in two
  // sources, appears once.
  EXPECT_EQ(module_names({{"x", "module a; endmodule\nmodule b;"}, {"y", "entity e is end;"}, {"z", "module a; endmodule"}}),
            (std::set<std::string>{"a", "b"}));
}

TEST(RtlPlan, HelpersOfTheTestbench) {
  // Upper case X is invalid here although the plan accepts 1X, so a value must be in lower case
  // before it is asked about. The empty text has no invalid digit; refusing it is left to another
  // check. In the last entry the two bytes of a non-ASCII letter follow a valid z.
  const std::pair<std::string_view, bool> digits[] = {
      {"", false}, {"01xz", false}, {"0X", true}, {"2", true}, {"1-0", true}, {"0 1", true}, {"z\xc3\xa9", true},
  };
  for (const auto& [text, invalid] : digits) EXPECT_EQ(has_invalid_digit(text), invalid) << text;

  using hdl_engine::instances::Port;
  // The output stands between the inputs to show that connections keep the order of the ports. A
  // port without a register, here q, gets empty parentheses and stays unconnected.
  const std::vector<Port> ports = {{"clk", "input", "", {}, {}}, {"q", "output", "", {}, {}},
                                   {"d", "input", "", {}, {}}};
  EXPECT_EQ(port_connections(ports, {{"clk", "r0"}, {"d", "r1"}}),
            (std::vector<std::string>{".clk(r0)", ".q()", ".d(r1)"}));
  // The lowest 64-bit number is written as a subtraction because its positive digits do not fit a
  // signed 64-bit literal. It must print without overflow, and B sorts ahead of DEPTH and WIDTH.
  EXPECT_EQ(parameter_overrides({{"WIDTH", 8}, {"DEPTH", 4}, {"B", -9'223'372'036'854'775'807 - 1}}),
            (std::vector<std::string>{".B(-9223372036854775808)", ".DEPTH(4)", ".WIDTH(8)"}));
}

// Runs the plan through the JSON interface of the core: decoding, dispatch by op, and the form of
// replies and failures.
TEST(RtlPlan, AnsweredByTheApplicationCore) {
  ApplicationCore core;
  // The first input names its signal twice, en and then clk. Were the first kept, en would be
  // given twice and clk not at all, and the plan would be refused. The four digits for the one-bit
  // clk pass, as the plan does not compare them with the port. Inside the raw strings \n is a JSON
  // escape.
  const std::string request =
      R"({"op":"rtl-simulation-plan","source":"module counter(input clk, input [3:0] en, output [3:0] q);\n)"
      R"(  assign q = en;\nendmodule\n","module":"counter","revision":2,"scenario":{"duration_ps":20000,)"
      R"("inputs":[{"signal":"en","values":[[0,"1XZ0"]],"signal":"clk"},{"signal":"en","values":[[0,"0000"]]}],)"
      R"("observe":["q"]}})";
  auto reply = hdl_engine::json::parse(core.request(request));
  ASSERT_TRUE(reply.ok());
  const auto* result = reply.value().find("result");
  ASSERT_NE(result, nullptr) << hdl_engine::json::to_string(reply.value());
  EXPECT_EQ(result->find("top")->as_string(), "zuzuzoviz_preview_0");
  // The repeated key kept its last value; the digits come back in lower case.
  EXPECT_EQ(hdl_engine::json::to_string(*result->find("scenario")),
            R"({"duration_ps":20000,"inputs":[{"signal":"clk","values":[{"time_ps":0,"value":"1xz0"}]},)"
            R"({"signal":"en","values":[{"time_ps":0,"value":"0000"}]}],"observe":["q"]})");
  // Decoding fails before any planning, so the missing revision is named and not the empty source.
  // The scenario is in its array form: duration, inputs, observed paths.
  EXPECT_EQ(core.request(R"({"op":"rtl-simulation-plan","source":"","module":"m","scenario":[1,[],[]]})"),
            R"({"error":"missing field `revision`","ok":false})");
  // The simulating operation answers with the plan's own sentence: an empty source holds no module
  // m. The empty list of observed paths would be refused too, but that check comes later.
  EXPECT_EQ(core.request(R"({"op":"rtl-simulate","source":"","module":"m","revision":1,"scenario":[1,[],[]]})"),
            R"({"error":"Select one unambiguous HDL module from the source.","ok":false})");
}

// Plans of one source after another through one kept document: each the plan, or the
// sentence, that a fresh document of the same source gives; all but the first edit the kept document.
TEST(RtlPlan, AKeptDocumentPlansAsAFreshOneAfterEveryEdit) {
  // Mixes a package import, an enum, a generate loop and a case statement, so that edits fall into
  // varied surroundings. The name hides the function base() within this test.
  const std::string base = R"(// Zähler mit Ladeeingang
package widths_pkg;
  localparam int W = 8;
endpackage

module counter import widths_pkg::*; #(parameter int STEP = 1) (
  input  logic         clk,
  input  logic         rst,
  input  logic         en,
  output logic [W-1:0] q
);
  typedef enum logic [1:0] {IDLE, RUN, HOLD} state_t;
  state_t state;
  genvar i;
  generate
    for (i = 0; i < 2; i++) begin : g_tap
      logic tap;
      assign tap = q[i];
    end
  endgenerate
  always_ff @(posedge clk or posedge rst) begin
    if (rst) begin
      q <= '0;
      state <= IDLE;
    end else begin
      unique case (state)
        IDLE: if (en) state <= RUN;
        RUN:  begin q <= q + W'(STEP); if (!en) state <= HOLD; end
        HOLD: state <= en ? RUN : IDLE;
      endcase
    end
  end
endmodule
)";
  // Replaces the first occurrence in the original text, so edits do not pile up. A pattern that is
  // not found fails the test instead of silently yielding the unchanged text.
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string text = base;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // Each text is an edit of the one before it, so going back to `base` is tested as well. The
  // umlaut change touches only the second byte of a two-byte UTF-8 character. Other steps add an
  // input the request does not drive, rename the module, take the first testbench name, drop the
  // end of the port list and empty the whole text, after which the original must plan again.
  const std::string sources[] = {
      base,
      edited("q + W'(STEP)", "q + W'(STEP) + 1'b1"),
      base,
      base,
      edited("Zähler", "Zöhler"),
      edited("  input  logic         en,\n", "  input  logic         en,\n  input  logic         load,\n"),
      edited("module counter import", "module count import"),
      edited("  state_t state;\n", "  state_t state;\n  function automatic logic f(logic a); return a; endfunction\n"),
      base + "module zuzuzoviz_preview_0; endmodule\n",
      edited("  output logic [W-1:0] q\n);", "  output logic [W-1:0] q\n"),
      "",
      base,
  };
  // The request stays the same for every source, so differing results come from the text alone. It
  // asks for `counter` even where the source has renamed it.
  const auto request = [](const std::string& source) {
    Request r;
    r.source = source;
    r.module = "counter";
    r.parameters = {{"STEP", 2}};
    r.scenario = Scenario{20000, {Input{"clk", {{0, "0"}, {5000, "1"}}}, Input{"rst", {{0, "1"}}}, Input{"en", {{0, "1"}}}},
                          {"q", "state"}};
    return r;
  };
  // Turns a plan or a refusal into one string, so that a single comparison covers every serialized
  // field and the wording of errors.
  const auto text = [](const hdl_engine::Result<Plan>& p) {
    return p.ok() ? hdl_engine::json::to_string(p.value().to_value()) : "error: " + p.error();
  };
  // Lives across the whole loop; created inside it, every source would be a first one and nothing
  // would be edited.
  KeptDocument kept;
  std::size_t planned = 0;
  for (const std::string& source : sources) {
    const std::string fresh = text(plan(request(source)));
    EXPECT_EQ(text(plan(request(source), &kept)), fresh) << source;
    // Adds one for each plan made. A serialized plan starts with a brace, so it cannot be mistaken
    // for a refusal.
    planned += fresh.rfind("error: ", 0) != 0;
  }
  // The chain holds plans and refusals both; every changed text was an edit of the kept one.
  EXPECT_GE(planned, 5u);
  // Twelve sources, less the first, which has nothing to edit, and less the `base` that directly
  // repeats its predecessor: 12 - 1 - 1 = 10. Adding a source to the list changes this number.
  EXPECT_EQ(kept.edits(), 10u);
}

}  // namespace
}  // namespace hdl_app::simulation::rtl
