// Placing a new instance from a structure diagram: the text and record it inserts, where it
// goes with and without an HDL block, and each refusal in the order of the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "instance_edit_fixture.hpp"

namespace hdl_engine::instances::edit {
namespace {

using hdl_test::applied;
using hdl_test::Project;
using lexer::Language;

const std::string kSvLibrary =
    "module counter #(parameter W = 8) (input logic clk, output logic [W-1:0] q);\nendmodule\n"
    "module \\weird+name (input logic a);\nendmodule\n"
    "module lonely;\nendmodule\n";
// counter_1 is already an instance name here, so a new counter has to be called counter_2.
const std::string kSvTop =
    "module top(input logic clk);\n"
    "  logic [7:0] q1;\n"
    "  counter counter_1 (.clk(clk), .q(q1));\n"
    "endmodule\n";

const std::string kVhdlLibrary =
    "entity counter is\n  port (clk : in bit; q : out bit);\nend;\n"
    "entity lonely is\nend;\n";
// Here counter_1 is a signal, not an instance, and still blocks the name. The entity and the
// architecture both close with end; so the architecture's terminator has to be searched from the
// back.
const std::string kVhdlTop =
    "entity top is\nend;\n"
    "architecture rtl of top is\n"
    "  signal counter_1 : bit;\n"
    "begin\n"
    "end;\n";

// Takes the first unit of the kind. If there is none it records a failure without stopping the
// test and returns an empty span, so the caller still runs on and reports its own mismatches.
source::Span unit_span(Project& project, const std::string& document, std::string_view kind) {
  for (const model::Module& unit : project.derived(document).resolved_syntax().modules)
    if (unit.kind == kind) return unit.span;
  ADD_FAILURE() << "no " << kind << " in " << document;
  return {};
}

Edit::Insert insert(std::string document, std::string unit, source::Span scope,
                    std::string id = "u_new", double x = 120, double y = -40.5) {
  return Edit::Insert{std::move(document), std::move(unit), scope, std::nullopt, std::move(id), x, y};
}

TEST(InstanceInsert, MarkersRecordAndInstanceTextInBothLanguages) {
  struct Case {
    Language language;
    std::string unit;
    std::string id;
    double x, y;
    std::string record;
    std::string instance;
  };
  // The VHDL case asks for COUNTER but the instance text says counter: the entity is found without
  // regard to case and written as it is declared.
  const Case cases[] = {
      // counter_1 is taken by an instance (SystemVerilog) or a signal (VHDL).
      {Language::sv, "counter", "u_new", 120, -40.5,
       R"({"id":"u_new","target":"region","version":1,"views":{"structure":{"x":120.0,"y":-40.5}}})",
       "counter counter_2 (\n    .clk(),\n    .q()\n);"},
      // A unit name that is no plain word gives the base "instance".
      {Language::sv, "\\weird+name", "w", 0, 0,
       R"({"id":"w","target":"region","version":1,"views":{"structure":{"x":0.0,"y":0.0}}})",
       "\\weird+name  instance_1 (\n    .a()\n);"},
      // No ports: still a list. Both bounds of the position.
      {Language::sv, "lonely", "u2", 1e6, -1e6,
       R"({"id":"u2","target":"region","version":1,"views":{"structure":{"x":1000000.0,"y":-1000000.0}}})",
       "lonely lonely_1 (\n    \n);"},
      {Language::vhdl, "COUNTER", "u.1", 0.25, 3,
       R"({"id":"u.1","target":"region","version":1,"views":{"structure":{"x":0.25,"y":3.0}}})",
       "counter_2: entity work.counter\n  port map (\n    clk => open,\n    q => open\n  );"},
      {Language::vhdl, "lonely", "u.2", -1, 1,
       R"({"id":"u.2","target":"region","version":1,"views":{"structure":{"x":-1.0,"y":1.0}}})",
       "lonely_1: entity work.lonely;"},
  };
  Project project;
  project.open("lib.sv", kSvLibrary, Language::sv);
  project.open("top.sv", kSvTop, Language::sv);
  project.open("lib.vhd", kVhdlLibrary, Language::vhdl);
  project.open("top.vhd", kVhdlTop, Language::vhdl);
  for (const Case& c : cases) {
    const bool sv = c.language == Language::sv;
    const source::Span scope =
        unit_span(project, sv ? "top.sv" : "top.vhd", sv ? "module" : "architecture");
    const auto edits = project.prepare(sv ? "top.sv" : "top.vhd",
                                       insert(sv ? "lib.sv" : "lib.vhd", c.unit, scope, c.id, c.x, c.y));
    ASSERT_TRUE(edits.ok()) << c.unit << ": " << edits.error();
    ASSERT_EQ(edits.value().size(), 1u);
    // The insertion is expected directly before the unit's terminator. Start and end of the span
    // are equal, so the edit replaces nothing and the terminator follows the inserted text
    // unchanged.
    const std::uint64_t at = sv ? kSvTop.rfind("endmodule") : kVhdlTop.rfind("end;");
    EXPECT_EQ(edits.value()[0].span, (source::Span{at, at})) << c.unit;
    // The markers have to be comments of the target language: a block comment in SystemVerilog, a
    // line comment in VHDL, which ends with its line. The text brings a newline at both ends, so
    // it joins neither the line before it nor the terminator after it.
    const std::string expected =
        sv ? "\n/* @vorlen.begin " + c.record + " */\n" + c.instance + "\n/* @vorlen.end " + c.id + " */\n"
           : "\n-- @vorlen.begin " + c.record + "\n" + c.instance + "\n-- @vorlen.end " + c.id + "\n";
    EXPECT_EQ(edits.value()[0].text, expected);
  }
}

TEST(InstanceInsert, CrLfTextGetsCrLf) {
  Project project;
  std::string top = kSvTop;
  // Stepping by two passes over the pair just written. With a step of one the search would find
  // the same newline again, now at at + 1, and put carriage returns before it without end.
  for (std::size_t at = top.find('\n'); at != std::string::npos; at = top.find('\n', at + 2))
    top.replace(at, 1, "\r\n");
  project.open("lib.sv", kSvLibrary, Language::sv);
  project.open("top.sv", top, Language::sv);
  const auto edits =
      project.prepare("top.sv", insert("lib.sv", "counter", unit_span(project, "top.sv", "module")));
  ASSERT_TRUE(edits.ok()) << edits.error();
  const std::string& text = edits.value()[0].text;
  EXPECT_EQ(text.substr(0, 2), "\r\n");
  EXPECT_NE(text.find("(\r\n    .clk(),\r\n    .q()\r\n);\r\n/* @vorlen.end u_new */\r\n"),
            std::string::npos);
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    EXPECT_EQ(text[at - 1], '\r');
}

TEST(InstanceInsert, InsideABlockAtTheEndOfItsBody) {
  Project project;
  project.open("lib.sv", kSvLibrary, Language::sv);
  project.open("top.sv", kSvTop, Language::sv);
  const source::Span unit = unit_span(project, "top.sv", "module");
  // A block view as block projection makes one: its span is the block's content.
  const std::uint64_t body_end = kSvTop.find("endmodule");
  model::Graphic view;
  view.id = "block:b1";
  view.kind = "structure";
  // The view's span stops before the last newline, one byte short of body_end, while the block's
  // own body runs up to body_end. The insertion is expected at body_end, so the end of the body
  // decides, not the end of the view.
  view.span = {kSvTop.find("  counter"), body_end - 1};
  view.block = model::BlockContext{"b1", "structure", {kSvTop.find("  logic"), body_end},
                                   {kSvTop.find("  counter"), body_end}, {}};
  std::vector<model::Graphic> views = project.derived("top.sv").views();
  views.push_back(view);

  Edit::Insert edit = insert("lib.sv", "counter", view.span);
  edit.block = "b1";
  const auto edits = project.prepare("top.sv", edit, nullptr, &views);
  ASSERT_TRUE(edits.ok()) << edits.error();
  EXPECT_EQ(edits.value()[0].span, (source::Span{body_end, body_end}));
  // A placement without a block would also go to body_end, so the offset alone does not show that
  // the block counted. The key structure:b1 does: without a block it is plain structure.
  EXPECT_NE(edits.value()[0].text.find("\"views\":{\"structure:b1\":{\"x\":120.0,\"y\":-40.5}}"),
            std::string::npos);

  // An id that no view carries is refused, and so is a known block with the whole module as scope:
  // the scope has to be the span of the block's view.
  edit.block = "b2";
  EXPECT_EQ(project.prepare("top.sv", edit, nullptr, &views).error(),
            "The HDL block changed. Select it again.");
  edit.block = "b1";
  edit.scope = unit;
  EXPECT_EQ(project.prepare("top.sv", edit, nullptr, &views).error(),
            "The HDL block changed. Select it again.");
}

TEST(InstanceInsert, EachRefusalInTheOrderOfTheChecks) {
  Project project;
  project.open("lib.sv", kSvLibrary, Language::sv);
  project.open("again.sv", "module lonely;\nendmodule\n", Language::sv);
  project.open("broken.sv", "module broken #(parameter 1) (input a);\nendmodule\n", Language::sv);
  // The id u_taken stands in an ordinary comment here, not in a marker, and still counts as taken.
  // So does taken, which is just a part of that word: the document's text decides.
  project.open("top.sv", kSvTop + "// counter u_taken placed by hand\nmodule tail;\nendmodule\n",
               Language::sv);
  project.open("lib.vhd", kVhdlLibrary, Language::vhdl);
  project.open("pkg.sv", "package counter_pkg;\n  localparam int W = 8;\nendpackage\n",
               Language::sv);
  const source::Span scope = unit_span(project, "top.sv", "module");
  // Success comes back as (edits), which equals none of the sentences, so one comparison serves
  // both outcomes. The optional list replaces the document's units for states its text does not
  // give.
  auto refusal = [&](const Edit::Insert& edit, const std::vector<model::Module>* units = nullptr) {
    const auto answer = project.prepare("top.sv", edit, units);
    return answer.ok() ? std::string("(edits)") : answer.error();
  };
  // NaN compares false with both bounds, so a test for lying outside the range would let it pass;
  // it needs a case of its own beside infinity.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  EXPECT_EQ(refusal(insert("other.sv", "counter", scope)),
            "The module definition changed. Choose it again.");
  EXPECT_EQ(refusal(insert("lib.sv", "Counter", scope)),
            "The module definition changed. Choose it again.");
  EXPECT_EQ(refusal(insert("lib.vhd", "counter", scope)),
            "The module definition changed. Choose it again.");
  // A package is in the library, but no unit to instantiate.
  EXPECT_EQ(refusal(insert("pkg.sv", "counter_pkg", scope)),
            "The module definition changed. Choose it again.");
  EXPECT_EQ(refusal(insert("lib.sv", "lonely", scope)),
            "The module interface is incomplete or ambiguous.");
  EXPECT_EQ(refusal(insert("broken.sv", "broken", scope)),
            "The module interface is incomplete or ambiguous.");
  // One value is wrong per row: half a unit past a bound, a number that is not finite, or an id
  // with a space, with no characters or with 81. The last expectation of the test shows that 80
  // characters and the bounds themselves pass.
  for (const auto& [x, y, id] : std::vector<std::tuple<double, double, std::string>>{
           {1000000.5, 0, "ok"}, {0, -1000000.5, "ok"}, {nan, 0, "ok"}, {0, inf, "ok"},
           {0, 0, "bad id"}, {0, 0, ""}, {0, 0, std::string(81, 'a')}})
    EXPECT_EQ(refusal(insert("lib.sv", "counter", scope, id, x, y)),
              "Invalid instance position or identity.")
        << x << " " << y << " " << id;
  // This scope reaches five bytes past top and lies in no unit. The later one that starts a byte
  // late lies inside top without being its span, and gets another sentence.
  EXPECT_EQ(refusal(insert("lib.sv", "counter", {scope.start, scope.end + 5})),
            "Select a module implementation for placement.");
  std::vector<model::Module> units = project.derived("top.sv").resolved_syntax().modules;
  units[0].complete = false;
  EXPECT_EQ(refusal(insert("lib.sv", "counter", scope), &units),
            "Complete the containing module before placing an instance.");
  EXPECT_EQ(refusal(insert("lib.sv", "counter", {scope.start + 1, scope.end})),
            "The containing module changed. Select it again.");
  // A unit whose span stops before its terminator.
  units = project.derived("top.sv").resolved_syntax().modules;
  // The scope passed below is the shortened span as well, so the match with the containing unit
  // holds and the check for the terminator is the one that answers.
  units[0].span.end = kSvTop.rfind("endmodule");
  EXPECT_EQ(refusal(insert("lib.sv", "counter", units[0].span), &units),
            "The module terminator is missing.");
  EXPECT_EQ(refusal(insert("lib.sv", "counter", scope, "u_taken")),
            "This diagram identity already exists.");
  EXPECT_EQ(refusal(insert("lib.sv", "counter", scope, "taken")),
            "This diagram identity already exists.");
  EXPECT_EQ(refusal(insert("lib.sv", "counter", scope, std::string(80, 'a'), 1e6, -1e6)), "(edits)");
}

}  // namespace
}  // namespace hdl_engine::instances::edit
