// Blocks in derivation: names, members, parents, the views of each scope, and what a document
// without blocks keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/blocks/block.hpp"
#include "engine/blocks/scope.hpp"
#include "engine/document/document.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::blocks {
namespace {

using lexer::Language;

// The id and name go into the JSON record as they are, with no escaping, so callers must pass text
// without quotes or backslashes. VHDL gets a line comment and SystemVerilog a delimited one.
// Either way a newline follows, so whatever the test appends next starts on its own line.
std::string begin_marker(const std::string& id, const std::string& name, Language language) {
  const std::string record = "{\"id\":\"" + id + "\",\"name\":\"" + name +
                             "\",\"target\":\"block\",\"version\":1,\"views\":{}}";
  return language == Language::vhdl ? "-- @vorlen.begin " + record + "\n"
                                    : "/* @vorlen.begin " + record + " */\n";
}
// The id has to be the same one given to begin_marker, since it is the only thing in this marker
// that ties it to its start.
std::string end_marker(const std::string& id, Language language) {
  return language == Language::vhdl ? "-- @vorlen.end " + id + "\n"
                                    : "/* @vorlen.end " + id + " */\n";
}

// Views and diagnostics are read only after finish() has succeeded. The check is an EXPECT because
// the ASSERT macros return without a value and so cannot be used in a function that returns a
// Document.
Document derived(const std::string& text, Language language) {
  Document document = Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  return document;
}

// The result points into the document's own list of views, so it is usable only while that
// document lives and its views are not rebuilt. Null means no view has the id, which several tests
// use to show that a refused block produced nothing.
const model::Graphic* view_of(const Document& document, const std::string& id) {
  for (const model::Graphic& view : document.views())
    if (view.id == id) return &view;
  return nullptr;
}

// "id kind" per node, in order.
std::vector<std::string> nodes_of(const model::Graphic& view) {
  std::vector<std::string> out;
  for (const model::ViewNode& node : view.nodes) out.push_back(node.id.str() + " " + node.kind);
  return out;
}

// "label kind" per node, in order.
std::vector<std::string> labelled(const model::Graphic& view) {
  std::vector<std::string> out;
  for (const model::ViewNode& node : view.nodes) out.push_back(node.label + " " + node.kind);
  return out;
}

// Keeps only the metadata warnings, in the order they were reported. Tests compare element 0, so
// that order matters: a block's own warning is expected ahead of later ones about the same record.
std::vector<std::string> warnings_of(const Document& document) {
  std::vector<std::string> out;
  for (const model::Diagnostic& d : document.resolved_syntax().diagnostics)
    if (d.code == "DIAGRAM_METADATA") out.push_back(d.message);
  return out;
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The limit of 120 counts characters, not bytes: 120 copies of the two-byte e-acute take 240 bytes
// and still pass, while 121 fail. Spaces count towards the length, so one space and 119 letters
// are exactly 120, yet a name of spaces alone is refused. Control characters are refused in the
// ASCII range and beyond it, but other non-ASCII characters such as a dash are fine.
TEST(BlockNames, TheNameRule) {
  const std::string e_acute = "\xC3\xA9";
  // The U+0085 row is written as two adjacent literals because a hex escape takes every hex digit
  // that follows it; joined, the letter b would become part of the escape.
  const struct {
    std::string name;
    bool valid;
  } table[] = {
      {repeat(e_acute, 120), true},
      {repeat(e_acute, 121), false},
      {" " + repeat("a", 119), true},
      {" " + repeat("a", 120), false},  // counted untrimmed
      {"a\tb", false},
      {"a\xC2\x85" "b", false},  // U+0085
      {"a\x7F", false},
      {"   ", false},
      {"", false},
      {"Adder \xE2\x80\x94 stage 2", true},
  };
  for (const auto& c : table) EXPECT_EQ(valid_name(c.name), c.valid) << c.name;
}

TEST(BlockNames, ABadNameIsAWarningAndNoView) {
  const std::string sv = "module m(input logic a, output logic y);\n" +
                         begin_marker("b1", "   ", Language::sv) + "  assign y = a;\n" +
                         end_marker("b1", Language::sv) + "endmodule\n";
  const Document document = derived(sv, Language::sv);
  // The block warning first; the record, matching no node, also gets the projection's.
  ASSERT_FALSE(warnings_of(document).empty());
  // Only the first message is fixed here, so the number of later warnings about the same record
  // may change without breaking the test.
  EXPECT_EQ(warnings_of(document)[0],
            "Give the HDL block a nonempty name of at most 120 characters.");
  EXPECT_EQ(view_of(document, "block:b1"), nullptr);
}

// Each row puts the markers where they cut through a statement or take in something that is not a
// statement. In all of them the refusal must be the same message, and the block must leave no view
// behind.
TEST(BlockMembers, IncompleteStatementsAreRefused) {
  const std::string kRefused = std::string(kIncomplete);
  const struct {
    Language language;
    std::string text;
  } table[] = {
      // Half a process.
      {Language::vhdl, "entity e is port (a : in bit; y : out bit); end entity;\n"
                       "architecture rtl of e is\nbegin\n  p : process (a) begin\n" +
                           begin_marker("b1", "Half", Language::vhdl) + "    y <= a;\n" +
                           end_marker("b1", Language::vhdl) + "  end process;\nend architecture;\n"},
      // A declaration.
      {Language::sv, "module m(input logic a, output logic y);\n" +
                         begin_marker("b1", "Decl", Language::sv) + "  logic c;\n  assign c = a;\n" +
                         end_marker("b1", Language::sv) + "  assign y = c;\nendmodule\n"},
      // A declaration after the last statement, and one between two.
      {Language::sv, "module m(input logic a, b, output logic y);\n" +
                         begin_marker("b1", "Tail", Language::sv) + "  assign y = a & b; logic w;\n" +
                         end_marker("b1", Language::sv) + "  assign w = a;\nendmodule\n"},
      {Language::sv, "module m(input logic a, b, output logic y, z);\n" +
                         begin_marker("b1", "Middle", Language::sv) +
                         "  assign y = a & b;\n  logic w;\n  assign z = w;\n" +
                         end_marker("b1", Language::sv) + "  assign w = a;\nendmodule\n"},
      // One of two instances of one statement.
      {Language::sv, "module m(input logic a, output logic y);\n  sub #(.W(1)) u1(.x(a)),\n" +
                         begin_marker("b1", "One", Language::sv) + "    u2(.x(y));\n" +
                         end_marker("b1", Language::sv) + "endmodule\n"},
      // Part of an expression across two statements.
      {Language::sv, "module m(input logic a, output logic y, z);\n  assign y = a" +
                         begin_marker("b1", "Part", Language::sv) + ";\n  assign z = a;\n" +
                         end_marker("b1", Language::sv) + "endmodule\n"},
  };
  for (const auto& c : table) {
    const Document document = derived(c.text, c.language);
    // This has to be an ASSERT, because the next line indexes element 0. A row without a warning
    // therefore ends the whole test, and the rows after it do not run; the row's source is printed
    // to show which one it was.
    ASSERT_FALSE(warnings_of(document).empty()) << c.text;
    EXPECT_EQ(warnings_of(document)[0], kRefused) << c.text;
    EXPECT_EQ(view_of(document, "block:b1"), nullptr) << c.text;
  }
}

TEST(BlockMembers, StatementSpans) {
  const std::string vhdl =
      "entity e is port (a : in bit; y : out bit); end entity;\narchitecture rtl of e is\n"
      "  signal b : bit;\nbegin\n  b <= a;\n  p1 : process (b) begin y <= b; end process p1;\n"
      "  process (a) begin null; end process;\nend architecture;\n";
  const Document document = derived(vhdl, Language::vhdl);
  // The entity is module 0 and the architecture module 1; the concurrent statements are regions of
  // the architecture.
  const model::Module& unit = document.resolved_syntax().modules.at(1);
  std::vector<std::string> spans;
  for (const model::Region& region : unit.regions) {
    // The span takes in a whole statement, from its label, if it has one, to the closing
    // semicolon, without the indentation before it. Cutting the source text with it makes the
    // expected values readable instead of bare offsets.
    const source::Span s = expression_span(document.tokens(), region);
    spans.push_back(vhdl.substr(s.start, s.end - s.start));
  }
  EXPECT_EQ(spans, (std::vector<std::string>{"b <= a;", "p1 : process (b) begin y <= b; end process p1;",
                                             "process (a) begin null; end process;"}));
  // Both statements, whole, make one member list; a span across two units does not.
  const source::Span both{vhdl.find("b <= a;"), vhdl.find("end process p1;") + 15};
  auto held = members(document.resolved_syntax().modules, document.tokens(), both);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held.value().regions, (std::vector<std::size_t>{0, 1}));
  // Starting at offset 0 pulls the entity into the span along with the architecture's statements,
  // which is what triggers the one-unit error.
  auto across = members(document.resolved_syntax().modules, document.tokens(), {0, both.end});
  ASSERT_FALSE(across.ok());
  EXPECT_EQ(across.error(), kOneUnit);
}

// Shared by the nesting test and the edit test, which find their places by searching this text. "q
// <= s;" occurs twice, and a search returns the first, inside the outer block, so statements must
// not be reordered carelessly. The last process stands outside both blocks, reads c and s and
// drives q; these uses decide how the signals cross the outer block's border.
const std::string kNested =
    "entity e is port (a : in bit; y : out bit; q : inout bit); end entity;\n"
    "architecture rtl of e is\n  signal b, c, d, s : bit;\nbegin\n" +
    begin_marker("outer", "Outer", Language::vhdl) + "  b <= a;\n" +
    begin_marker("inner", "Inner", Language::vhdl) +
    "  p1 : process (b) begin\n    d <= b;\n    c <= d;\n  end process p1;\n" +
    end_marker("inner", Language::vhdl) + "  s <= c;\n  q <= s;\n" +
    end_marker("outer", Language::vhdl) +
    "  process (c, s) begin y <= c; q <= s; end process;\nend architecture;\n";

TEST(BlockViews, NestedBlocksAndTheirPorts) {
  const Document document = derived(kNested, Language::vhdl);
  EXPECT_TRUE(warnings_of(document).empty());
  std::vector<std::string> ids;
  for (const model::Graphic& view : document.views()) ids.push_back(view.id);
  // The architecture's id is taken from the result, so the comparison below does not check its
  // spelling. It does fix the order and the total: entity, architecture, then the outer block
  // before the one nested in it.
  const std::string unit = ids.at(1);
  EXPECT_EQ(ids, (std::vector<std::string>{"module:1", unit, "block:outer", "block:inner"}));

  const model::Graphic& top = *view_of(document, unit);
  EXPECT_FALSE(top.block);
  EXPECT_EQ(top.title, "e (rtl)");
  // The outer block as one node; none of its statements.
  const std::vector<std::string> top_nodes = nodes_of(top);
  EXPECT_EQ(std::count(top_nodes.begin(), top_nodes.end(), "block:outer block"), 1);
  // The one region left at the top is the unlabelled process after the outer block; the four
  // statements inside the blocks must not show here.
  EXPECT_EQ(std::count_if(top_nodes.begin(), top_nodes.end(),
                          [](const std::string& n) { return n.ends_with(" region"); }),
            1);

  const model::Graphic& outer = *view_of(document, "block:outer");
  ASSERT_TRUE(outer.block);
  EXPECT_EQ(outer.block->parent, unit);
  EXPECT_EQ(outer.title, "Outer");
  // The scope runs from the first character of the begin marker to the end of the id in the end
  // marker, 20 characters after that marker starts, without its newline. The view's span is
  // narrower: it runs from the first statement to the last and leaves out the markers.
  const std::size_t begin = kNested.find("-- @vorlen.begin {\"id\":\"outer\"");
  const std::size_t end = kNested.find("-- @vorlen.end outer") + 20;
  EXPECT_EQ(outer.block->scope, (source::Span{begin, end}));
  EXPECT_EQ(outer.span, (source::Span{kNested.find("b <= a;"), kNested.find("q <= s;") + 7}));
  // a read only: input; c driven inside and read outside: output; q driven inside and by a
  // process outside, and read nowhere inside: output; s driven and read inside, read outside:
  // output; d only inside the child: absent; the child as one node.
  EXPECT_EQ(labelled(outer), (std::vector<std::string>{"a input", "q output", "b signal", "c output",
                                             "s output", "assign b region", "Inner block",
                                             "assign s region", "assign q region"}));
  // Edges to the child keep no port and take its content span.
  const model::Graphic& inner = *view_of(document, "block:inner");
  ASSERT_TRUE(inner.block);
  EXPECT_EQ(inner.block->parent, "block:outer");
  // Without this flag the loop would pass even if no edge led to the child.
  bool to_child = false;
  for (const model::Edge& edge : outer.edges) {
    if (edge.to != "block:inner") continue;
    to_child = true;
    EXPECT_EQ(edge.span, inner.span);
    EXPECT_FALSE(edge.to_port);
  }
  EXPECT_TRUE(to_child);
  // The same signal can change its kind with the scope: b, internal to the outer block, is an
  // input here because its driver is outside the inner one. Signal d, driven and read only by p1,
  // is internal here.
  EXPECT_EQ(labelled(inner), (std::vector<std::string>{"b input", "c output", "d signal", "p1 region"}));
}

// Kinds depend on which side of the block's border drives a signal and which side reads it, not
// only on the declared port direction. The inout port z is used outside the block alone, so it
// gets no node.
TEST(BlockViews, CrossingKinds) {
  // One block around the middle process; signals driven and read in several places.
  const std::string sv =
      "module m(input logic a, output logic y, inout wire z, output logic w);\n"
      "  logic r, t, u;\n  assign t = a;\n  assign u = a;\n" +
      begin_marker("b", "B", Language::sv) +
      "  always_comb begin r = t; u = r; y = r; w = a; end\n" + end_marker("b", Language::sv) +
      "  assign z = u & t & y;\nendmodule\n";
  const Document document = derived(sv, Language::sv);
  const model::Graphic* view = view_of(document, "block:b");
  ASSERT_NE(view, nullptr);
  std::vector<std::string> kinds;
  for (const model::ViewNode& node : view->nodes) kinds.push_back(node.label + " " + node.kind);
  // t read, driven outside: input; r only inside: signal; y driven inside, read outside:
  // output; w driven inside and read nowhere, an output port: output; u driven inside and
  // outside and not read inside: output.
  EXPECT_EQ(kinds, (std::vector<std::string>{"a input", "y output", "w output", "r signal",
                                             "t input", "u output", "always_comb 3 region"}));
}

// Being driven on both sides is not enough for inout: u in the test above is driven on both sides
// too, but nothing inside reads it, so it is an output. Here y = s inside the block supplies the
// read.
TEST(BlockViews, InoutWhenDrivenOnBothSidesAndReadInside) {
  const std::string sv = "module m(input logic a, output logic y);\n  logic s;\n" +
                         begin_marker("b", "B", Language::sv) +
                         "  always_comb begin s = a; y = s; end\n" + end_marker("b", Language::sv) +
                         "  assign s = ~a;\nendmodule\n";
  const Document document = derived(sv, Language::sv);
  const model::Graphic* view = view_of(document, "block:b");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(labelled(*view), (std::vector<std::string>{"a input", "y output", "s inout", "always_comb 1 region"}));
}

TEST(BlockViews, MachinesInsideTheBlock) {
  const std::string sv = "module m(input logic clk, input logic go);\n"
                         "  typedef enum logic [1:0] {IDLE, RUN, DONE} state_t;\n"
                         "  state_t state;\n" +
                         begin_marker("ctl", "Control", Language::sv) +
                         "  always_ff @(posedge clk) begin\n    case (state)\n"
                         "      IDLE: if (go) state <= RUN;\n      RUN: state <= DONE;\n"
                         "      DONE: state <= IDLE;\n    endcase\n  end\n" +
                         end_marker("ctl", Language::sv) + "endmodule\n";
  const Document document = derived(sv, Language::sv);
  // The machine's id is looked up rather than written out, so the test does not depend on how such
  // ids are formed. The source has a single state variable, so one view at most should match.
  std::string machine;
  for (const model::Graphic& view : document.views())
    if (view.fsm) machine = view.id;
  ASSERT_FALSE(machine.empty());
  const model::Graphic* view = view_of(document, "block:ctl");
  ASSERT_NE(view, nullptr);
  // The machine has a view of its own in the document; the block's view refers to it by id.
  EXPECT_EQ(view->block->machines, std::vector<std::string>{machine});
}

TEST(BlockViews, ADocumentWithoutBlocksKeepsItsViewsAndOneBlockRebuildsAll) {
  const std::string first = "module m(input logic a, output logic y);\n  logic unused;\n"
                            "  assign y = a;\nendmodule\n";
  const std::string second = "module n(input logic a, output logic y);\n";
  const std::string without = first + second + "  assign y = a;\nendmodule\n";
  const Document plain = derived(without, Language::sv);
  std::vector<model::Diagnostic> sink;
  // Calls the projection directly on the same syntax and tokens, as the reference for a document
  // without blocks. Comparing both lists as JSON covers every field that is written out, not just
  // ids. The sink only satisfies the signature; its diagnostics are not checked.
  const auto structure = analysis::project(plain.resolved_syntax(), Language::sv, plain.tokens(), sink);
  EXPECT_EQ(json::to_string(model::Graphic::list_to_value(plain.views())),
            json::to_string(model::Graphic::list_to_value(structure)));

  // The first module's text is the same as in the plain document, and only the second gains a
  // block. That allows structure[0] to serve as the reference for the first view below.
  const std::string with = first + second + begin_marker("b", "B", Language::sv) +
                           "  assign y = a;\n" + end_marker("b", Language::sv) + "endmodule\n";
  const Document blocked = derived(with, Language::sv);
  std::vector<std::string> ids;
  for (const model::Graphic& view : blocked.views()) ids.push_back(view.id);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[2], "block:b");
  // The first module has no block, yet its view is the unit scope's: an unused signal that
  // is no port is gone, and the nodes stand in source order.
  EXPECT_EQ(nodes_of(blocked.views()[0]).size(), structure[0].nodes.size() - 1);
  std::vector<std::string> labels;
  for (const model::ViewNode& node : blocked.views()[0].nodes) labels.push_back(node.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "y", "assign y"}));
}

// Both child statements turn into the node block:c. Edges e1 and e2 then have the same ends and
// become one, which keeps the id of e1, while valid becomes true and false, so false. Edge e3 now
// starts and ends in the child and disappears.
TEST(BlockViews, EqualEdgesMergeIntoTheFirstWithValidAnded) {
  // A hand-made unit view: two statements of one child both read s, one of them invalidly.
  model::Graphic view;
  view.id = "module:1";
  view.title = "m";
  view.kind = "structure";
  view.span = {0, 100};
  // Each node is filled in through a reference used only inside the lambda, since a later
  // emplace_back may move the vector's elements. The same holds for the edges below.
  auto node = [&](const char* id, const char* kind, source::Span span) {
    model::ViewNode& n = view.nodes.emplace_back();
    n.id = id;
    n.label = id;
    n.kind = kind;
    n.span = span;
  };
  node("region:1", "region", {20, 30});
  node("region:2", "instance", {30, 40});
  node("signal:s", "signal", {5, 6});
  auto edge = [&](const char* id, const char* from, const char* to, bool valid) {
    model::Edge& e = view.edges.emplace_back();
    e.id = id;
    e.from = from;
    e.to = to;
    e.label = "s";
    e.span = {20, 40};
    e.valid = valid;
    // Only edges into the instance name a port. e2 therefore brings one to the merge, and the
    // result must still have none.
    if (std::string(to) == "region:2") e.to_port = "x";
  };
  edge("e1", "signal:s", "region:1", true);
  edge("e2", "signal:s", "region:2", false);
  edge("e3", "region:1", "region:2", true);

  Block child;
  child.id = "c";
  child.name = "C";
  // The begin marker takes 10 to 18, the content 20 to 40 and the end marker 41 to 50. The content
  // covers both regions, 20 to 30 and 30 to 40, but not the signal at 5.
  child.annotation.span = {10, 18};
  child.annotation.target = {20, 40};
  child.annotation.end = {41, 50};
  const std::vector<Block> blocks{child};
  // With null as the second argument the result is the unit's own view, with the child folded into
  // one node.
  const model::Graphic unit = project_scope(view, nullptr, blocks, {});
  ASSERT_EQ(unit.edges.size(), 1u);
  EXPECT_EQ(unit.edges[0].id, "e1");
  EXPECT_EQ(unit.edges[0].to, "block:c");
  EXPECT_FALSE(unit.edges[0].valid);
  EXPECT_FALSE(unit.edges[0].to_port);
  EXPECT_EQ(unit.edges[0].span, (source::Span{20, 40}));
  // s is read by the child only and driven by nobody: it stays (only driven signals leave).
  EXPECT_EQ(nodes_of(unit), (std::vector<std::string>{"signal:s signal", "block:c block"}));
}

// Views carried through edits must equal those a fresh document builds from the same final text.
// Both edits fall inside blocks, the first in the inner one and the second in the outer one.
TEST(BlockViews, TakenOverAfterAnEditEqualViewsBuiltAnew) {
  Document carried = derived(kNested, Language::vhdl);
  const std::size_t at = kNested.find("d <= b;");
  ASSERT_TRUE(carried.edit(carried.revision(), {{at, at + 1, "e"}}).ok());
  ASSERT_TRUE(carried.finish().ok());
  // And once more, after the views went back to the memo.
  const std::size_t q = kNested.find("q <= s;");
  ASSERT_TRUE(carried.edit(carried.revision(), {{q, q + 7, "q <= c;"}}).ok());
  ASSERT_TRUE(carried.finish().ok());
  const Document fresh = derived(carried.graph().text(), Language::vhdl);
  EXPECT_EQ(json::to_string(model::Graphic::list_to_value(carried.views())),
            json::to_string(model::Graphic::list_to_value(fresh.views())));
  // Equality alone would also hold if both documents had lost the inner block, so its presence is
  // checked separately.
  EXPECT_NE(view_of(carried, "block:inner"), nullptr);
}

}  // namespace
}  // namespace hdl_engine::blocks
