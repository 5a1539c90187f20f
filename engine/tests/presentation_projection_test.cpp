// Projection of metadata records onto views built by hand, and the editor's markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/tests/view_records.hpp"

namespace hdl_engine::presentation {
namespace {

using hdl_test::node;

using lexer::Language;

// Checks how layout records kept in HDL comments reach the nodes, edges and state machines of
// views. The tests write a small module with begin and end comments around its statements, then
// build views whose spans are looked up in that same text, since position is what ties a record to
// an object. project_text lexes the text, lets project fill in the views, and returns them with
// the warnings in readable form. Later tests call project with a trace to undo its changes, and
// ask markers which stretch of source an editor should treat as belonging to each comment.
constexpr const char* kSeveral = "Several diagram metadata records surround the same HDL object.";
// Expected when a record did find its object but carries layout that does not suit it, such as a
// label on a signal node or routes on a state node.
constexpr const char* kInvalid = "Diagram metadata contains an invalid position, size or color.";
// Expected for a record that no object took, and also for both records when two of them compete
// for one statement.
constexpr const char* kUnused =
    "Diagram metadata no longer matches a single HDL object. Its layout was not reassigned.";

// Gives the half-open byte range of the first occurrence, so a piece that appears twice in the
// text always resolves to the earlier one.
source::Span span_of(const std::string& text, const std::string& piece) {
  const std::size_t at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  return {at, at + piece.size()};
}

// The rest is pasted as raw JSON after a comma, so it must hold at least one member and no outer
// braces. The line break at the end puts the wrapped statement on its own line; a caller comparing
// against the bare comment has to drop it.
std::string begin(const std::string& id, const std::string& target, const std::string& rest) {
  return "/* @vorlen.begin {\"version\":1,\"id\":\"" + id + "\",\"target\":\"" + target + "\"," +
         rest + "} */\n";
}

// The id and title are fixed fillers; the tests here tell views apart by kind, block and state.
model::Graphic view(std::string kind, source::Span span) {
  model::Graphic g;
  g.id = "view";
  g.title = "title";
  g.kind = std::move(kind);
  g.span = span;
  return g;
}

struct Projected {
  std::vector<model::Graphic> views;
  std::vector<std::string> warnings;  // "message @ text"
};

// The views come in by value because project writes into them; the caller's graphic stays as built
// and can be used again. Spans in the views must have been taken from this same text.
Projected project_text(const std::string& text, std::vector<model::Graphic> views) {
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  Projected out;
  // Each warning is joined with the source its span covers, so one string comparison checks both
  // the message and the place.
  for (const model::Diagnostic& d : project(tokens.tokens(), views))
    out.warnings.push_back(d.message + " @ " + text.substr(d.span.start, d.span.end - d.span.start));
  out.views = std::move(views);
  return out;
}

TEST(Projection, CategoriesAndViewKeys) {
  // Several node kinds share one record target: instance and expression fall under region, and
  // port under signal.
  const std::pair<const char*, const char*> table[] = {
      {"block", "block"},   {"state", "state"},      {"region", "region"},
      {"instance", "region"}, {"expression", "region"}, {"fsm-view", "fsm"},
      {"transition", "transition"}, {"signal", "signal"}, {"port", "signal"}};
  for (const auto& [kind, expected] : table) EXPECT_EQ(category(kind), expected) << kind;
  model::Graphic structure = view("structure", {});
  EXPECT_EQ(view_key(structure), "structure");
  // With a block attached the key gains the block's id, so two structure views of different blocks
  // can hold separate layouts.
  structure.block = model::BlockContext{"b1", "", {}, {}, {}};
  EXPECT_EQ(view_key(structure), "structure:b1");
  model::Graphic machine = view("fsm", {});
  machine.fsm.emplace();
  machine.fsm->state = "st";
  EXPECT_EQ(view_key(machine), "fsm:st");
  // The field is found anywhere in the list, here in second place after an unrelated name.
  EXPECT_TRUE(clears_net_style(std::vector<std::string>{"x", "net_style"}));
  EXPECT_TRUE(touches_contacts(std::vector<std::string>{"pin_marks"}));
  EXPECT_FALSE(touches_contacts(std::vector<std::string>{"shape"}));
  // The header stores the category and not the node's kind: an instance is written with the target
  // region.
  const json::Value header = new_header(nullptr, "n1", "instance");
  EXPECT_EQ(header.find("target")->as_string(), "region");
}

TEST(Projection, MatchingAppearanceAndNames) {
  // Five records, each around one assignment, so that every node below can meet exactly one of
  // them and a refusal can be traced to a single cause.
  const std::string text =
      "module m;\n" +
      begin("r1", "region", R"("views":{"structure":{"x":1,"y":2}},"name":"  Adder ")") +
      "assign y = a;\n/* @vorlen.end r1 */\n" +
      begin("r2", "region", R"("views":{"structure":{"x":3}},"name":"   ")") +
      "assign z = a;\n/* @vorlen.end r2 */\n" +
      begin("b1", "block", R"("views":{"structure":{"x":5}})") +
      "assign w = a;\n/* @vorlen.end b1 */\n" +
      begin("x1", "region", R"("views":{"structure":{"routes":{"t0":{"signal":"s","points":[]}}}})") +
      "assign v = a;\n/* @vorlen.end x1 */\n" +
      begin("l1", "signal", R"("views":{"structure":{"label":{"width":1}}})") +
      "assign u = a;\n/* @vorlen.end l1 */\n"
      "endmodule\n";
  model::Graphic structure = view("structure", span_of(text, "module m;"));
  structure.block = model::BlockContext{"blk", "", {}, {}, {}};
  // Each node's span is exactly the statement inside one begin and end pair; the kind then decides
  // whether the record's target fits it.
  structure.nodes = {node("n1", "assign y", "instance", span_of(text, "assign y = a;")),
                     node("n2", "assign z", "region", span_of(text, "assign z = a;")),
                     node("block:other", "w", "block", span_of(text, "assign w = a;")),
                     node("n4", "v", "expression", span_of(text, "assign v = a;")),
                     node("n5", "u", "signal", span_of(text, "assign u = a;"))};
  // A leftover id from before, which projection must replace with r1.
  structure.nodes[0].metadata_id = "stale";
  const Projected got = project_text(text, {structure});
  const std::vector<model::ViewNode>& nodes = got.views[0].nodes;
  // Through the view's kind: the key of a block view is "structure:blk".
  EXPECT_EQ(nodes[0].metadata_id, "r1");
  // Stops the test here if there is no layout, because the next line dereferences it.
  ASSERT_TRUE(nodes[0].presentation);
  EXPECT_EQ(nodes[0].presentation->x, 1.0);
  // Names only on region nodes; a blank one leaves the node alone.
  EXPECT_FALSE(nodes[0].display_name);
  EXPECT_FALSE(nodes[1].display_name);
  // The blank name is dropped on its own; the position from the same record still arrives.
  EXPECT_EQ(nodes[1].presentation->x, 3.0);
  // A block record needs its own identity in the node's.
  EXPECT_FALSE(nodes[2].metadata_id);
  EXPECT_FALSE(nodes[2].presentation);
  // Routes fit a structure view; a label fits only transitions.
  EXPECT_TRUE(nodes[3].presentation);
  // The record is tied to the node even though its layout is refused, which is why l1 is reported
  // as invalid and not as unused.
  EXPECT_EQ(nodes[4].metadata_id, "l1");
  EXPECT_FALSE(nodes[4].presentation);
  std::string l1 = begin("l1", "signal", R"("views":{"structure":{"label":{"width":1}}})");
  std::string b1 = begin("b1", "block", R"("views":{"structure":{"x":5}})");
  // The warning's span ends with the comment, so the line break added by begin has to go before
  // comparing.
  l1.pop_back();
  b1.pop_back();
  // The order is part of the check: b1 stands before l1 in the text, yet its warning comes second,
  // because unused records are reported after the problems met while matching.
  EXPECT_EQ(got.warnings, (std::vector<std::string>{std::string(kInvalid) + " @ " + l1,
                                                    std::string(kUnused) + " @ " + b1}));

  // The same region named: untrimmed, and "user" without a name source.
  model::Graphic plain = view("structure", span_of(text, "module m;"));
  // Same statement and record as before, only the kind changes from instance to region, and that
  // alone lets the name through.
  plain.nodes = {node("n1", "assign y", "region", span_of(text, "assign y = a;"))};
  const Projected named = project_text(text, {plain});
  EXPECT_EQ(named.views[0].nodes[0].display_name, "  Adder ");
  EXPECT_EQ(named.views[0].nodes[0].name_source, "user");
}

TEST(Projection, StateMachineViews) {
  // The first record uses the full key fsm:st, the other two only the kind fsm, so both ways of
  // naming a view are covered.
  const std::string text =
      "module m;\n" +
      begin("fsm1", "fsm", R"("views":{"fsm:st":{"x":7}})") +
      "always_ff @(posedge clk) case (st) A: st <= B; endcase\n/* @vorlen.end fsm1 */\n" +
      begin("t1", "transition", R"("views":{"fsm":{"label":{"width":2}}})") +
      "assign q = 1;\n/* @vorlen.end t1 */\n" +
      begin("s1", "state", R"("views":{"fsm":{"routes":{"t0":{"signal":"s","points":[]}}}})") +
      "assign r = 1;\n/* @vorlen.end s1 */\n"
      "endmodule\n";
  // The view's span is the whole always_ff statement, which lets the fsm record settle on the
  // machine itself and not on one of its nodes.
  model::Graphic machine =
      view("fsm", span_of(text, "always_ff @(posedge clk) case (st) A: st <= B; endcase"));
  machine.fsm.emplace();
  machine.fsm->state = "st";
  machine.nodes = {node("s", "A", "state", span_of(text, "assign r = 1;"))};
  model::Edge edge;
  edge.id = text::InlineText("e1");
  edge.label = "A_to_B";
  // An edge is matched by its span just as a node is; the transition record around this assignment
  // is the one it should get.
  edge.span = span_of(text, "assign q = 1;");
  machine.edges = {edge};
  const Projected got = project_text(text, {machine});
  const model::Graphic& v = got.views[0];
  ASSERT_TRUE(v.fsm->presentation);
  EXPECT_EQ(v.fsm->presentation->x, 7.0);
  EXPECT_EQ(v.fsm->metadata_id, "fsm1");
  ASSERT_TRUE(v.edges[0].presentation);
  EXPECT_TRUE(v.edges[0].presentation->label);
  // Routes are refused on a state-machine view.
  EXPECT_FALSE(v.nodes[0].presentation);
  EXPECT_EQ(got.warnings.size(), 1u);
  // Only the front of the string is compared, since the quoted source follows the message.
  EXPECT_EQ(got.warnings[0].substr(0, std::string(kInvalid).size()), kInvalid);
  // One state, one transition and the machine itself make three; the machine comes last.
  EXPECT_EQ(node_sequence(v).size(), 3u);
  EXPECT_EQ(node_sequence(v).back().kind, "fsm-view");
}

TEST(Projection, TwoBlocksAroundOneStatement) {
  // Record b is nested inside a, so both enclose the same assignment and neither can be preferred.
  const std::string text = "module m;\n" + begin("a", "region", R"("views":{})") +
                           begin("b", "region", R"("views":{})") +
                           "assign y = a;\n/* @vorlen.end b */\n/* @vorlen.end a */\nendmodule\n";
  model::Graphic structure = view("structure", span_of(text, "module m;"));
  structure.nodes = {node("n", "y", "region", span_of(text, "assign y = a;"))};
  const Projected got = project_text(text, {structure});
  // One warning for the contested statement plus one for each of the two records left without an
  // object. The assertion also guards the indexing below.
  ASSERT_EQ(got.warnings.size(), 3u);
  EXPECT_EQ(got.warnings[0], std::string(kSeveral) + " @ assign y = a;");
  EXPECT_EQ(got.warnings[1].substr(0, std::string(kUnused).size()), kUnused);
  EXPECT_EQ(got.warnings[2].substr(0, std::string(kUnused).size()), kUnused);
  // No views: every record unused.
  EXPECT_EQ(project_text(text, {}).warnings.size(), 2u);
}

TEST(Projection, UndoingWhatItWrote) {
  const std::string text = "module m;\n" + begin("a", "region", R"("views":{"structure":{"x":1}},"name":"N")") +
                           "assign y = a;\n/* @vorlen.end a */\nendmodule\n";
  model::Graphic structure = view("structure", span_of(text, "module m;"));
  structure.nodes = {node("n", "y", "region", span_of(text, "assign y = a;"))};
  // A copy is projected so that the untouched structure remains for the final comparison.
  std::vector<model::Graphic> views{structure};
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  ProjectionTrace trace;
  project(annotations_with_spans(tokens.tokens()), views, &trace);
  // Proves that projection changed something; without it the equality after restore would hold
  // even if nothing had been written.
  EXPECT_EQ(views[0].nodes[0].display_name, "N");
  trace.restore(views);
  EXPECT_EQ(views[0], structure);
}

TEST(Markers, DisplaySpans) {
  struct Case {
    const char* name;
    Language language;
    std::string text;
    std::string statement;
    std::string begin_display;
    std::string end_display;
  };
  // Written out here because begin produces a block comment, while VHDL needs the line form.
  const std::string vhdl_begin =
      "-- @vorlen.begin {\"version\":1,\"id\":\"r\",\"target\":\"region\",\"views\":{}}";
  const std::string sv_begin =
      "/* @vorlen.begin {\"version\":1,\"id\":\"r\",\"target\":\"region\",\"views\":{}} */";
  // The begin marker takes in the line break after it and the end marker the one before it. In the
  // VHDL case the end marker also takes the break that follows, and each CRLF is kept whole; in
  // both SystemVerilog cases it stops at the end of the comment.
  const Case cases[] = {
      {"VHDL", Language::vhdl,
       "architecture a of e is begin\r\n" + vhdl_begin + "\r\ny <= a;\r\n-- @vorlen.end r\r\nend;\n",
       "y <= a;", vhdl_begin + "\r\n", "\r\n-- @vorlen.end r\r\n"},
      {"SystemVerilog", Language::sv,
       "module m;\n" + sv_begin + "\nassign y = a;\n/* @vorlen.end r */\nendmodule\n",
       "assign y = a;", sv_begin + "\n", "\n/* @vorlen.end r */"},
      {"SystemVerilog line comment", Language::sv,
       "module m;\n" + sv_begin + "\nassign y = a;\n// @vorlen.end r\nendmodule\n",
       "assign y = a;", sv_begin + "\n", "\n// @vorlen.end r"},
  };
  for (const Case& c : cases) {
    const lexer::TokenList tokens = lexer::lex(c.text, c.language);
    const Metadata metadata = annotations_with_spans(tokens.tokens());
    ASSERT_TRUE(metadata.diagnostics.empty()) << c.name;
    // The view's own span covers just the first character, so the markers have to come from the
    // node.
    model::Graphic structure = view("structure", {0, 1});
    structure.nodes = {node("n", "label", "region", span_of(c.text, c.statement))};
    structure.nodes[0].display_name = "Shown";
    const auto found = markers(metadata.annotations, {structure}, c.text);
    ASSERT_EQ(found.size(), 2u) << c.name;
    auto shown = [&](source::Span s) { return c.text.substr(s.start, s.end - s.start); };
    EXPECT_EQ(shown(found[0].display_span), c.begin_display) << c.name;
    EXPECT_EQ(shown(found[1].display_span), c.end_display) << c.name;
    EXPECT_TRUE(found[0].begin);
    EXPECT_FALSE(found[1].begin);
    // The display name wins over the node's ordinary label.
    EXPECT_EQ(found[0].label, "Shown");
    EXPECT_EQ(found[0].kind, "region");
    EXPECT_EQ(found[0].id, "r");
  }
}

}  // namespace
}  // namespace hdl_engine::presentation
