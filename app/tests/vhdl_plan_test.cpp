// The VHDL preview's plan: the example's testbench, the checks in their order with their
// limits, names matched with case ignored but written as declared, and the request record.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/simulation/vhdl.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::simulation::vhdl {
namespace {

using rtl::Input;
using rtl::Source;

// Builds small VHDL designs as strings, passes them to plan() inside a Request, and compares the
// testbench text or the failure message that comes back. The plan tests start from example(), a
// request that plans successfully, and change parts of it, so a different outcome can be laid to
// that change. entity() writes a source with the ports and generics a test needs, and the table in
// EdgeCases runs one change per row through the same loop. The remaining tests call literal(),
// leading_word() and basic_identifier() directly and read a Request from JSON, with decoded()
// turning either outcome into one string. The tests share constants and builders but no changeable
// state, so their order does not matter.
constexpr std::string_view kCounter =
    "library ieee;\n"
    "use ieee.std_logic_1164.all;\n"
    "use ieee.numeric_std.all;\n"
    "entity counter is\n"
    "  port (clk : in std_logic; load : in std_logic_vector(3 downto 0); q : out unsigned(3 downto 0));\n"
    "end entity;\n"
    "architecture rtl of counter is\n"
    "begin\n"
    "  step : process (clk)\n"
    "  begin\n"
    "    if rising_edge(clk) then\n"
    "      q <= unsigned(load);\n"
    "    end if;\n"
    "  end process;\n"
    "end architecture;\n";

// This request has to plan successfully as it stands, because a failing row in EdgeCases proves
// its rule only if nothing else is wrong. The rows also reach into it by position: clk must stay
// inputs[0] with four values and load must stay inputs[1].
Request example() {
  Request r;
  r.architecture = "rtl";
  r.rtl.source = std::string(kCounter);
  r.rtl.module = "counter";
  r.rtl.revision = 7;
  // The end must lie after the last change: clk changes at 15'000 ps, and a value at or beyond the
  // duration is refused.
  r.rtl.scenario.duration_ps = 20'000;
  // clk rises at 5'000 and 15'000 ps. load has one value, so it is set at time zero and adds no
  // wait to the stimulus.
  r.rtl.scenario.inputs = {Input{"clk", {{0, "0"}, {5'000, "1"}, {10'000, "0"}, {15'000, "1"}}},
                           Input{"load", {{0, "0011"}}}};
  r.rtl.scenario.observe = {"q"};
  return r;
}

// An entity `name` with the given generic and port lines, and an empty architecture rtl of it.
std::string entity(const std::string& name, const std::string& generics, const std::string& ports) {
  // The fixed header makes std_logic, std_logic_vector, signed and unsigned available to whatever
  // port list is passed in.
  std::string out = "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n";
  out += "entity " + name + " is\n";
  // Generic and port clauses are left out when their text is empty, because VHDL has no empty
  // interface list. entity("x", "", "") therefore gives an entity with neither clause.
  if (!generics.empty()) out += "  generic (" + generics + ");\n";
  if (!ports.empty()) out += "  port (" + ports + ");\n";
  out += "end entity;\narchitecture rtl of " + name + " is\nbegin\nend architecture;\n";
  return out;
}

// The whole text is compared, so any change in wording, order or indentation of the generated
// testbench shows here. Ports are numbered in declaration order: clk is 0, load 1 and q 2. Waits
// are the differences between change times, so clk at 0, 5'000, 10'000 and 15'000 gives three
// waits of 5000 ps. The finish process waits the full 20000 ps and 1 fs more before it stops the
// run. Only the vector input gets a width assertion.
TEST(VhdlPlan, WritesTheTestbenchOfTheExample) {
  auto planned = plan(example());
  ASSERT_TRUE(planned.ok()) << planned.error();
  const Plan& p = planned.value();
  EXPECT_EQ(p.testbench,
            "library ieee;\n"
            "use ieee.std_logic_1164.all;\n"
            "use ieee.numeric_std.all;\n"
            "entity zuzuzoviz_vhdl_preview_0 is end entity;\n"
            "architecture simulation of zuzuzoviz_vhdl_preview_0 is\n"
            "  signal zuzuzoviz_stimulus_0_port_0 : std_logic;\n"
            "  signal zuzuzoviz_stimulus_0_port_1 : std_logic_vector(3 downto 0);\n"
            "  signal zuzuzoviz_stimulus_0_port_2 : unsigned(3 downto 0);\n"
            "begin\n"
            "  dut : entity work.counter(rtl)\n"
            "    port map (clk => zuzuzoviz_stimulus_0_port_0, load => zuzuzoviz_stimulus_0_port_1, "
            "q => zuzuzoviz_stimulus_0_port_2);\n"
            "  zuzuzoviz_stimulus_0_inputs : process\n"
            "  begin\n"
            "    assert zuzuzoviz_stimulus_0_port_1'length = 4 report \"Input load width mismatch\" severity failure;\n"
            "    zuzuzoviz_stimulus_0_port_0 <= '0';\n"
            "    zuzuzoviz_stimulus_0_port_1 <= \"0011\";\n"
            "    wait for 5000 ps;\n"
            "    zuzuzoviz_stimulus_0_port_0 <= '1';\n"
            "    wait for 5000 ps;\n"
            "    zuzuzoviz_stimulus_0_port_0 <= '0';\n"
            "    wait for 5000 ps;\n"
            "    zuzuzoviz_stimulus_0_port_0 <= '1';\n"
            "    wait;\n"
            "  end process;\n"
            "  zuzuzoviz_stimulus_0_finish : process\n"
            "  begin\n"
            "    wait for 20000 ps;\n"
            "    wait for 1 fs;\n"
            "    std.env.stop;\n"
            "    wait;\n"
            "  end process;\n"
            "end architecture;\n");
  EXPECT_EQ(p.top, "zuzuzoviz_vhdl_preview_0");
  EXPECT_EQ(p.instance, "dut");
  EXPECT_EQ(p.module, "counter");
  EXPECT_EQ(p.architecture, "rtl");
  EXPECT_EQ(p.revision, 7u);
  // The scenario must come back unchanged, with names and times as the request gave them.
  EXPECT_EQ(p.scenario, example().rtl.scenario);
  ASSERT_EQ(p.sources.size(), 1u);
  EXPECT_EQ(p.sources[0].name, "selected.vhd");
  // The first 41 characters reach just into the third key, which pins the order of architecture
  // and instance without repeating the long testbench text.
  EXPECT_EQ(hdl_engine::json::to_string(p.to_value()).substr(0, 41), R"({"architecture":"rtl","instance":"dut","m)");
}

// One row of the EdgeCases table. When expected is empty the plan must succeed and contains is
// searched for in the testbench. An empty contains is found in any text, so such a row checks
// success alone, as the nested path row does.
struct Case {
  const char* what;
  std::function<void(Request&)> change;
  std::string expected;  // the failure, or "" for a plan
  std::string contains;  // a line the testbench must hold when planned
};

// ports_tail is appended directly after the clk port, so it must bring its own separator: "; n :
// out integer" gives "clk : in std_logic; n : out integer".
std::string clocked(const std::string& ports_tail) {
  return entity("counter", "", "clk : in std_logic" + ports_tail);
}

// load has to go from the inputs because the new entity does not declare it, and driving an
// unknown port would fail first. The observed name stays q even where the entity has no such port;
// rows that expect a plan rely on plan() accepting that.
void only_clock(Request& r, const std::string& source) {
  r.rtl.source = source;
  r.rtl.scenario.inputs = {Input{"clk", {{0, "0"}}}};
}

// Port types named through a package need the entity's own context clause in the testbench;
// the clauses of the package before it, and the ones the testbench has, are not repeated.
TEST(VhdlPlan, TakesTheEntitysContextClause) {
  Request r = example();
  r.rtl.source =
      "library ieee;\n"
      "use ieee.std_logic_1164.all;\n"
      "use ieee.math_real.all;\n"
      "package bus_pkg is\n"
      "  constant BUS_W : natural := 4;\n"
      "end package bus_pkg;\n"
      "\n"
      "-- The counter's own context.\n"
      "LIBRARY IEEE;\n"
      "use ieee.std_logic_1164.all;\n"
      "use IEEE.Numeric_Std.all;  -- for unsigned\n"
      "use work.bus_pkg.all;\n"
      "entity counter is\n"
      "  port (clk : in std_logic; load : in std_logic_vector(BUS_W - 1 downto 0); q : out unsigned(BUS_W - 1 downto 0));\n"
      "end entity;\n"
      "architecture rtl of counter is\n"
      "begin\n"
      "  q <= unsigned(load) when rising_edge(clk);\n"
      "end architecture;\n";
  auto planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  // The text before the first "entity " is exactly the testbench's context clause. Only
  // work.bus_pkg is added to the three standard lines: math_real belongs to the package's own
  // clause, and LIBRARY IEEE and IEEE.Numeric_Std count as already present despite their case.
  EXPECT_EQ(planned.value().testbench.substr(0, planned.value().testbench.find("entity ")),
            "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\nuse work.bus_pkg.all;\n");
}

TEST(VhdlPlan, EdgeCases) {
  const std::string ambiguous = "Provide one unambiguous VHDL entity in the selected sources.";
  // The same message covers none and several, so one row removes the matching architecture and
  // another adds a second.
  const std::string no_architecture = "Provide exactly one matching architecture in the selected sources.";
  const std::string repeated_generic = "Generic width is unavailable or repeated.";
  // Two different mistakes end in this message: a first value later than time zero, and an input
  // named twice when case is ignored, such as clk and CLK.
  const std::string input_values = "Inputs need distinct VHDL names and 1\u2013512 timed values starting at zero.";
  // The end is exclusive. With a duration of 20'000 ps a value at 20'000 is refused, while one at
  // 19'999 is planned and follows the change at 10'000 after a wait of 9999 ps.
  const std::string value_rules =
      "Input values need equal widths, binary/X/Z digits and strictly increasing times before the preview ends.";
  // bit and boolean have no X or Z value to write, unlike std_logic, where the same digits become
  // 'X' and 'Z'.
  const std::string bit_xz = "Bit and Boolean inputs cannot be driven with X or Z values.";
  // Names are compared with case ignored, so dut.q and DUT.Q are one path. The row with u1.q shows
  // that a dotted path is accepted without the plan knowing an instance u1.
  const std::string paths = "Choose distinct basic VHDL signal paths without expressions or array selections.";
  // Each row names its case, changes a fresh example, and gives either the exact failure or text
  // the testbench must hold. Neighbouring rows often sit on both sides of one limit, so keep such
  // pairs together when a limit changes.
  const Case cases[] = {
      {"Counter matches counter", [](Request& r) { r.rtl.module = "Counter"; }, "",
       "  dut : entity work.Counter(rtl)"},
      {"RTL matches rtl", [](Request& r) { r.architecture = "RTL"; }, "", "  dut : entity work.counter(RTL)"},
      {"counter and COUNTER in two sources",
       [](Request& r) {
         // COUNTER and counter are the same name in VHDL, so the lookup finds two entities across
         // the sources and cannot choose.
         r.rtl.dependencies = {Source{"other.vhd", entity("COUNTER", "", "clk : in std_logic")}};
       },
       ambiguous, ""},
      {"an architecture of another entity does not count",
       [](Request& r) {
         // The entity text is kept up to its architecture, and an architecture also called rtl but
         // belonging to other is put in its place. Matching on the architecture's name alone would
         // wrongly accept it.
         r.rtl.source = std::string(kCounter).substr(0, std::string(kCounter).find("architecture")) +
                        "architecture rtl of other is\nbegin\nend architecture;\n";
       },
       no_architecture, ""},
      {"two matching architectures",
       [](Request& r) {
         // The names differ from the request only in case, so this is a second match beside the
         // one in the selected source.
         r.rtl.dependencies = {Source{"again.vhd", "architecture RTL of Counter is\nbegin\nend architecture;\n"}};
       },
       no_architecture, ""},
      {"an inout port", [](Request& r) { only_clock(r, clocked("; d : inout std_logic")); },
       "Port d needs a supported bit/logic/Boolean/vector type and in/out/buffer direction.", ""},
      {"an integer port", [](Request& r) { only_clock(r, clocked("; n : out integer")); },
       "Port n needs a supported bit/logic/Boolean/vector type and in/out/buffer direction.", ""},
      {"WIDTH for a generic width",
       [](Request& r) {
         // The request's 8 replaces the default 4, and the constant takes the entity's spelling,
         // width, rather than the request's WIDTH.
         only_clock(r, entity("counter", "width : natural := 4", "clk : in std_logic"));
         r.rtl.parameters = {{"WIDTH", 8}};
       },
       "", "  constant width : natural := 8;"},
      {"width with WIDTH",
       [](Request& r) {
         only_clock(r, entity("counter", "width : natural := 4", "clk : in std_logic"));
         // Both keys name the one generic width once case is ignored, so neither value may
         // silently win.
         r.rtl.parameters = {{"WIDTH", 8}, {"width", 9}};
       },
       repeated_generic, ""},
      {"a generic the entity lacks", [](Request& r) { r.rtl.parameters = {{"depth", 2}}; },
       "Generic depth is unavailable or repeated.", ""},
      {"a negative generic",
       [](Request& r) {
         // The generic has no default, so the plan depends on the given value, and the minus sign
         // must reach the constant.
         only_clock(r, entity("counter", "offset : integer", "clk : in std_logic"));
         r.rtl.parameters = {{"offset", -3}};
       },
       "", "  constant offset : integer := -3;"},
      {"a generic without default or value",
       [](Request& r) { only_clock(r, entity("counter", "depth : positive", "clk : in std_logic")); },
       "Provide a value for generic depth.", ""},
      {"a generic of another type",
       [](Request& r) { only_clock(r, entity("counter", "name : string := \"a\"", "clk : in std_logic")); },
       "This preview needs integer/natural/positive generics; other generic types require a testbench.", ""},
      {"a design unit takes the first testbench name",
       [](Request& r) {
         // Testbench names must not meet a design unit in any source. With number 0 taken by a
         // dependency, the entity is numbered 1.
         r.rtl.dependencies = {Source{"taken.vhd", entity("zuzuzoviz_vhdl_preview_0", "", "")}};
       },
       "", "entity zuzuzoviz_vhdl_preview_1 is end entity;"},
      {"a generic named dut",
       [](Request& r) { only_clock(r, entity("counter", "DUT : integer := 1", "clk : in std_logic")); }, "",
       "  zuzuzoviz_stimulus_0_dut : entity work.counter(rtl)"},
      {"a generic that starts the first prefix",
       [](Request& r) {
         // Generics become constants in the testbench, so they can collide with its generated
         // names. A generic starting with the first prefix moves the generated names to
         // zuzuzoviz_stimulus_1_, while in the row before, a generic called DUT only makes the
         // instance label take the prefix.
         only_clock(r, entity("counter", "zuzuzoviz_stimulus_0_n : integer := 1", "clk : in std_logic"));
       },
       "", "  zuzuzoviz_stimulus_1_inputs : process"},
      {"a first value at 1 ps", [](Request& r) { r.rtl.scenario.inputs[1].values[0].time_ps = 1; }, input_values,
       ""},
      {"two values at 0", [](Request& r) { r.rtl.scenario.inputs[0].values[1].time_ps = 0; }, value_rules, ""},
      {"a value at the duration", [](Request& r) { r.rtl.scenario.inputs[0].values[3].time_ps = 20'000; },
       value_rules, ""},
      {"a value just before the duration", [](Request& r) { r.rtl.scenario.inputs[0].values[3].time_ps = 19'999; },
       "", "    wait for 9999 ps;"},
      {"X on std_logic", [](Request& r) { r.rtl.scenario.inputs[0].values[1].value = "x"; }, "",
       "    zuzuzoviz_stimulus_0_port_0 <= 'X';"},
      {"z on a vector", [](Request& r) { r.rtl.scenario.inputs[1].values[0].value = "1z0X"; }, "",
       "    zuzuzoviz_stimulus_0_port_1 <= \"1Z0X\";"},
      {"X on bit",
       [](Request& r) {
         // The example's clk is std_logic, which accepts X, so the port type has to change before
         // the refusal can appear.
         only_clock(r, entity("counter", "", "clk : in bit"));
         r.rtl.scenario.inputs[0].values[0].value = "X";
       },
       bit_xz, ""},
      {"z on bit_vector",
       [](Request& r) {
         only_clock(r, entity("counter", "", "clk : in bit_vector(1 downto 0)"));
         // The value is as wide as the port and z is a permitted digit, which leaves the port type
         // as the only reason to refuse it. The lower-case z counts the same as Z.
         r.rtl.scenario.inputs[0].values[0].value = "0z";
       },
       bit_xz, ""},
      {"a Boolean input",
       [](Request& r) { only_clock(r, entity("counter", "", "clk : in boolean")); }, "",
       "    zuzuzoviz_stimulus_0_port_0 <= false;"},
      {"01 on a scalar", [](Request& r) { r.rtl.scenario.inputs[0].values = {{0, "01"}}; },
       "Scalar VHDL inputs require one bit per value.", ""},
      {"a digit other than 0, 1, x or z", [](Request& r) { r.rtl.scenario.inputs[1].values[0].value = "0121"; },
       value_rules, ""},
      {"an undriven in port", [](Request& r) { r.rtl.scenario.inputs.pop_back(); },
       "Provide a timed value for load. Unknown inputs are not tied to zero.", ""},
      {"an output driven",
       [](Request& r) { r.rtl.scenario.inputs.push_back(Input{"q", {{0, "0000"}}}); },
       "q is not one external VHDL input; internal drivers cannot be replaced.", ""},
      {"one input twice", [](Request& r) { r.rtl.scenario.inputs.push_back(Input{"CLK", {{0, "1"}}}); },
       input_values, ""},
      {"dut.q with DUT.Q", [](Request& r) { r.rtl.scenario.observe = {"dut.q", "DUT.Q"}; }, paths, ""},
      {"q(0)", [](Request& r) { r.rtl.scenario.observe = {"q(0)"}; }, paths, ""},
      {"an empty part", [](Request& r) { r.rtl.scenario.observe = {"u1..q"}; }, paths, ""},
      {"a nested path", [](Request& r) { r.rtl.scenario.observe = {"u1.q"}; }, "", ""},
      {"two inputs at one time share one wait",
       [](Request& r) { r.rtl.scenario.inputs[1].values.push_back({5'000, "1111"}); }, "",
       "    wait for 5000 ps;\n    zuzuzoviz_stimulus_0_port_0 <= '1';\n    zuzuzoviz_stimulus_0_port_1 <= \"1111\";\n"
       "    wait for 5000 ps;\n"},
      {"a module name with two underscores", [](Request& r) { r.rtl.module = "count__er"; },
       "Choose a basic VHDL entity and architecture name.", ""},
      {"an architecture ending in an underscore", [](Request& r) { r.architecture = "rtl_"; },
       "Choose a basic VHDL entity and architecture name.", ""},
      {"a repeated dependency name",
       [](Request& r) { r.rtl.dependencies = {Source{"a.vhd", ""}, Source{"a.vhd", ""}}; },
       "Simulation dependencies need distinct source names.", ""},
      {"a dependency called selected.vhd", [](Request& r) { r.rtl.dependencies = {Source{"selected.vhd", ""}}; },
       "", ""},
      {"no observed signal", [](Request& r) { r.rtl.scenario.observe.clear(); },
       "Use a 1 ps\u201332 \u00b5s preview with at most 128 ports and 1\u201332 observed signals.", ""},
      {"33 us", [](Request& r) { r.rtl.scenario.duration_ps = 32'000'001; },
       "Use a 1 ps\u201332 \u00b5s preview with at most 128 ports and 1\u201332 observed signals.", ""},
  };
  for (const Case& c : cases) {
    // Each row starts from a new request, so no change carries over to the next row.
    Request r = example();
    c.change(r);
    auto planned = plan(std::move(r));
    if (c.expected.empty()) {
      // The assertion stops the test at the first row that should have planned, because the next
      // line needs the plan's value. A wrong failure text below is only recorded, and the loop
      // goes on.
      ASSERT_TRUE(planned.ok()) << c.what << ": " << planned.error();
      EXPECT_NE(planned.value().testbench.find(c.contains), std::string::npos) << c.what << "\n"
                                                                               << planned.value().testbench;
    } else {
      // A plan that should have been refused appears as "planned", so the report shows what
      // happened beside the expected message.
      EXPECT_EQ(planned.ok() ? "planned" : planned.error(), c.expected) << c.what;
    }
  }
}

// Eight inputs of 512 values are 4096 changes; a ninth input of one value is one too many.
TEST(VhdlPlan, CountsTheChangesOfAllInputs) {
  std::string ports;
  // Only the ports after the first get a leading "; ", which gives "i0 : in std_logic; i1 : in
  // std_logic" and so on up to i8.
  for (int i = 0; i < 9; ++i) ports += (i ? "; i" : "i") + std::to_string(i) + " : in std_logic";
  Request r = example();
  r.rtl.source = entity("counter", "", ports);
  // The values run to 511 ps, so 1'000 ps keeps them all before the end.
  r.rtl.scenario.duration_ps = 1'000;
  r.rtl.scenario.inputs.clear();
  for (int i = 0; i < 8; ++i) {
    Input input{"i" + std::to_string(i), {}};
    // 512 is the most one input may hold, so eight full inputs reach 8 * 512 = 4096. The times 0
    // to 511 start at zero and strictly increase, which keeps the other value rules out of the
    // way.
    for (std::uint64_t t = 0; t < 512; ++t) input.values.push_back({t, t % 2 ? "1" : "0"});
    r.rtl.scenario.inputs.push_back(std::move(input));
  }
  r.rtl.scenario.observe = {"i0"};
  // The copy is taken while the source still declares nine ports. Its ninth input brings the total
  // to 4097.
  Request nine = r;
  nine.rtl.scenario.inputs.push_back(Input{"i8", {{0, "1"}}});
  // Cutting at the last semicolon drops i8 from the port list. Otherwise the request with eight
  // inputs would be refused for an undriven port instead of testing the limit.
  r.rtl.source = entity("counter", "", ports.substr(0, ports.rfind(';')));
  auto eight = plan(std::move(r));
  EXPECT_TRUE(eight.ok()) << eight.error();
  auto refused = plan(std::move(nine));
  EXPECT_EQ(refused.ok() ? "planned" : refused.error(), "Use at most 4096 input changes in a quick simulation.");
}

// The entity's own spelling of itself, its ports and its generics reaches the testbench and the
// failure texts, whatever case the request uses.
TEST(VhdlPlan, WritesNamesAsTheEntityDeclaresThem) {
  // The request's module stays "counter" and its inputs are spelled clk and LOAD, while the entity
  // says Counter, CLK and Load. r is passed to plan() without a move because the two failing
  // requests below are copied from it.
  Request r = example();
  r.rtl.source =
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "ENTITY Counter IS\n  GENERIC (Width : natural);\n"
      "  PORT (CLK : IN std_logic; Load : in std_logic_vector(Width - 1 downto 0); q : out std_logic);\n"
      "END ENTITY;\narchitecture rtl of counter is\nbegin\nend architecture;\n";
  r.rtl.parameters = {{"WIDTH", 4}};
  r.rtl.scenario.inputs = {Input{"clk", {{0, "0"}}}, Input{"LOAD", {{0, "0000"}}}};
  auto planned = plan(r);
  ASSERT_TRUE(planned.ok()) << planned.error();
  const std::string& tb = planned.value().testbench;
  EXPECT_NE(tb.find("  constant Width : natural := 4;\n"), std::string::npos) << tb;
  // In "Width => Width" the left name is the entity's generic and the right one the testbench's
  // constant of the same name.
  EXPECT_NE(tb.find("    generic map (Width => Width)\n    port map (CLK => zuzuzoviz_stimulus_0_port_0, "
                    "Load => zuzuzoviz_stimulus_0_port_1, q => zuzuzoviz_stimulus_0_port_2);"),
            std::string::npos)
      << tb;
  EXPECT_NE(tb.find("report \"Input Load width mismatch\""), std::string::npos) << tb;

  Request undriven = r;
  // Dropping the last input removes LOAD, and the message must name the port as the entity writes
  // it, Load.
  undriven.rtl.scenario.inputs.pop_back();
  auto refused = plan(std::move(undriven));
  EXPECT_EQ(refused.ok() ? "" : refused.error(), "Provide a timed value for Load. Unknown inputs are not tied to zero.");
  Request unset = r;
  // Width is declared without a default, so clearing the parameters leaves it with no value at
  // all.
  unset.rtl.parameters.clear();
  refused = plan(std::move(unset));
  EXPECT_EQ(refused.ok() ? "" : refused.error(), "Provide a value for generic Width.");
}

// Scalars are quoted as characters, vectors as strings, and boolean becomes a bare true or false;
// x and z are written in upper case.
TEST(VhdlPlan, Literals) {
  struct L {
    const char* digits;
    const char* type;
    // Holds either the literal or the failure text, since the check below folds both outcomes into
    // one string.
    std::string expected;
  };
  const L cases[] = {
      {"1", "bit", "'1'"},          {"0", "boolean", "false"},       {"1", "boolean", "true"},
      {"z", "std_ulogic", "'Z'"},   {"10", "bit_vector", "\"10\""},  {"x1", "signed", "\"X1\""},
      {"x", "boolean", "Bit and Boolean inputs cannot be driven with X or Z values."},
      {"10", "std_logic", "Scalar VHDL inputs require one bit per value."},
  };
  for (const L& c : cases) {
    auto text = literal(c.digits, c.type);
    EXPECT_EQ(text.ok() ? text.value() : text.error(), c.expected) << c.digits << " " << c.type;
  }
  // The word ends at the parenthesis or the blank before it and comes back in lower case, so a
  // type can be compared however its range is written.
  EXPECT_EQ(leading_word("STD_Logic_Vector(7 downto 0)"), "std_logic_vector");
  EXPECT_EQ(leading_word("unsigned (3 downto 0)"), "unsigned");
  for (const char* name : {"a", "a1_b2", "Z9"}) EXPECT_TRUE(basic_identifier(name)) << name;
  // A basic identifier starts with a letter, and its underscores stand singly between letters or
  // digits. Extended identifiers in backslashes and dotted names are refused too.
  for (const char* name : {"", "1a", "_a", "a_", "a__b", "a-b", "\\a\\", "a.b"}) EXPECT_FALSE(basic_identifier(name)) << name;
}

// Gives "architecture module" for a request that was read, or else the error without its trailing
// position. Reading from text can end a message with " at line ...", and cutting it there lets the
// tests compare the wording alone.
std::string decoded(const hdl_engine::Result<Request>& r) {
  if (!r.ok()) {
    std::string message = r.error();
    const std::size_t at = message.rfind(" at line ");
    if (at != std::string::npos) message.erase(at);
    return message;
  }
  return r.value().architecture + " " + r.value().rtl.module;
}

TEST(VhdlRequest, ReadsTheArchitectureAndHandsEveryOtherKeyOn) {
  // The braces are left out so that architecture can be placed before, after or on both sides of
  // the other keys.
  const std::string rest =
      R"("op":"vhdl-simulate","source":"","module":"m","revision":1,)"
      R"("scenario":{"duration_ps":1,"inputs":[],"observe":["q"]})";
  EXPECT_EQ(decoded(Request::from_text("{" + rest + R"(,"architecture":"rtl"})")), "rtl m");
  EXPECT_EQ(decoded(Request::from_text("{" + rest + "}")), "missing field `architecture`");
  // A second architecture is an error when the request is read from text, even though each value
  // alone would be valid.
  EXPECT_EQ(decoded(Request::from_text(R"({"architecture":"a",)" + rest + R"(,"architecture":"b"})")),
            "duplicate field `architecture`");
  // architecture is present here, so the complaint about module shows that the other keys are
  // still checked by the part they are handed to.
  EXPECT_EQ(decoded(Request::from_text(R"({"architecture":"a","source":""})")), "missing field `module`");
  auto tree = hdl_engine::json::parse("{" + rest + R"(,"architecture":"rtl"})");
  ASSERT_TRUE(tree.ok());
  // The two readers that start from a parsed tree must agree with the one that starts from text.
  EXPECT_EQ(decoded(Request::from_value(tree.value())), "rtl m");
  EXPECT_EQ(decoded(Request::from_content(tree.value())), "rtl m");
  // architecture is the one key this request claims for itself; -1 for module marks it as a key to
  // hand on.
  EXPECT_EQ(Request::field_index("architecture"), 0);
  EXPECT_EQ(Request::field_index("module"), -1);
}

}  // namespace
}  // namespace hdl_app::simulation::vhdl
