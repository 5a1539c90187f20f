// Appearance edits of diagram objects prepared against hand-built views of small sources.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/prepare.hpp"
#include "engine/tests/view_records.hpp"

namespace hdl_engine::presentation {
namespace {

using hdl_test::node;

using lexer::Language;

// Checks how appearance edits of diagram objects become text edits of the HDL source. A fixture
// lexes a small source and builds its views by hand; an edit names a view, an object by label and
// span, and the fields to set or clear. Preparation answers with source edits or with a message,
// and the tests compare these directly or apply the edits and read the record back from the new
// text. Spans are byte offsets into one text, so once edits are applied, the next edit needs a
// fixture built from the result.
source::Span span_of(const std::string& text, const std::string& piece) {
  const std::size_t at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  return {at, at + piece.size()};
}

model::Edge edge(std::string label, source::Span span) {
  model::Edge e;
  // The label is copied into the id before it is moved away, so these two lines cannot change
  // places. Edges with the same label share an id.
  e.id = text::InlineText(label);
  e.label = std::move(label);
  e.span = span;
  return e;
}

// Objects are located by the first occurrence of their text, so "0: " must not appear before the
// case branch. The range [1:0] does not match, as a bracket follows its 0.
constexpr const char* kSv =
    "module m(input logic clk);\n"
    "  logic a;\n"
    "  logic [1:0] st;\n"
    "  always_ff @(posedge clk) case (st) 0: st <= 1; 1: st <= 0; endcase\n"
    "  sub u1(.a(a));\n"
    "endmodule\n";

constexpr const char* kVhdl =
    "entity e is end entity;\n"
    "architecture rtl of e is\n"
    "  signal a : bit;\n"
    "begin\n"
    "end architecture;\n";

// A source with a structure view, a block view over the same signal, and an FSM view.
struct Fixture {
  std::string text;
  Language language;
  lexer::TokenList tokens;
  std::vector<model::Graphic> views;

  // Inside this constructor source::Span still means the namespace, because lookup before "::"
  // ignores the parameter named source.
  Fixture(std::string source, Language lang) : text(std::move(source)), language(lang) {
    tokens = lexer::lex(text, language);
    const bool sv = language == Language::sv;
    // The whole text with its final line feed, the same span that module() gives to edits
    // addressing these views.
    const source::Span module = {0, text.size()};
    model::Graphic structure;
    structure.id = "s";
    structure.title = "m";
    structure.kind = "structure";
    structure.span = module;
    structure.nodes.push_back(node("signal:a", "a", "signal", a()));
    if (sv) {
      structure.nodes.push_back(node("inst:u1", "u1", "instance", span_of(text, "sub u1(.a(a));")));
      structure.nodes.push_back(node("block:b1", "b1", "block", span_of(text, "logic [1:0] st;")));
    }
    // Pushed as a copy, since the block view below starts from the same structure and nodes.
    views.push_back(structure);
    model::Graphic block = structure;
    block.id = "b";
    // The block context is what lets edits address this view as "structure:b1". The signal a now
    // stands in two views at one span.
    block.block = model::BlockContext{"b1", "", module, module, {}};
    views.push_back(block);
    // A VHDL fixture ends with two views, so views[2], the state machine, exists for SystemVerilog
    // alone.
    if (!sv) return;
    model::Graphic machine;
    machine.id = "f";
    machine.title = "st";
    machine.kind = "fsm";
    machine.span = fsm();
    machine.fsm.emplace();
    // Together with the kind, this gives the view the address "fsm:st" used by the transition
    // edits.
    machine.fsm->state = "st";
    machine.nodes.push_back(node("state:0", "0", "state", span_of(text, "0: ")));
    machine.edges.push_back(edge("0->1", span_of(text, "st <= 1")));
    machine.edges.push_back(edge("1->0", span_of(text, "st <= 0")));
    views.push_back(machine);
  }
  // A signal node stands on its name.
  source::Span a() const {
    // Whole tokens are compared because a text search would stop at the first letter a, such as
    // the one in "architecture" or one inside a marker comment placed before the signal.
    for (const lexer::Token& token : tokens.tokens())
      if (token.text() == "a") return token.span;
    ADD_FAILURE() << "no signal a";
    return {};
  }
  source::Span fsm() const {
    // Ends with "endcase", before the semicolon.
    return {span_of(text, "always_ff").start, span_of(text, "endcase").end};
  }
  source::Span module() const { return {0, text.size()}; }

  Result<std::vector<SourceEdit>> run(const PresentationEdit& edit) const {
    // The fixture stays as it is; the edits returned are offsets into its text.
    return prepare(tokens.tokens(), views, language, edit);
  }
};

// The presentation is given as JSON text and read here. With the defaults the edit sets and clears
// nothing.
PresentationEdit make(std::string graphic, source::Span graphic_span, std::string node_label,
                      source::Span node_span, std::string id = "n1",
                      std::string presentation = "{}", std::vector<std::string> clear = {},
                      bool transition = false) {
  PresentationEdit edit;
  edit.transition = transition;
  edit.graphic = std::move(graphic);
  edit.graphic_span = graphic_span;
  // The object is named by its label, such as "a" or "0->1", not by an id such as "signal:a".
  edit.node = std::move(node_label);
  edit.node_span = node_span;
  edit.id = std::move(id);
  auto value = json::parse(presentation);
  EXPECT_TRUE(value.ok()) << presentation;
  // Reading does not check the values: a fill of "nocolor" gets through here and is refused when
  // the edit is prepared.
  auto read = Presentation::from_value(value.value());
  EXPECT_TRUE(read.ok()) << presentation;
  if (read.ok()) edit.presentation = std::move(read).value();
  edit.clear = std::move(clear);
  return edit;
}

// The ASSERT macros return from a void function, so a helper with a result cannot use them. It
// records the failure and returns an empty list, which lets the caller's loop run on.
std::vector<SourceEdit> succeeded(Result<std::vector<SourceEdit>> edits) {
  EXPECT_TRUE(edits.ok()) << (edits.ok() ? "" : edits.error());
  if (!edits.ok()) return {};
  return std::move(edits).value();
}

std::string applied(const std::string& text, const std::vector<SourceEdit>& edits) {
  compose::Composition composition(text);
  // The result of apply is false when the edits were accepted.
  EXPECT_FALSE(composition.apply(edits));
  return composition.text();
}

// The record of the only annotation of a text.
json::Value record_of(const std::string& text, Language language) {
  const lexer::TokenList tokens = lexer::lex(text, language);
  const Metadata metadata = annotations_with_spans(tokens.tokens());
  EXPECT_TRUE(metadata.diagnostics.empty());
  EXPECT_EQ(metadata.annotations.size(), 1u);
  // The count check above does not stop the helper, so an empty list has to be caught before its
  // first element is read.
  return metadata.annotations.empty() ? json::Value() : metadata.annotations[0].record;
}

TEST(PresentationPrepare, EmptyEditCreatesARecordAroundTheSignal) {
  const Fixture sv(kSv, Language::sv);
  auto edits = sv.run(make("structure", sv.module(), "a", sv.a()));
  ASSERT_TRUE(edits.ok()) << edits.error();
  // Both edits have empty spans: they insert at the start and the end of the name and replace
  // nothing.
  const std::uint64_t s = sv.a().start, e = sv.a().end;
  EXPECT_EQ(edits.value(),
            (std::vector<SourceEdit>{
                {{s, s},
                 "/* @vorlen.begin "
                 R"({"id":"n1","target":"signal","version":1,"views":{"structure":{}}})"
                 " */\n"},
                {{e, e}, "\n/* @vorlen.end n1 */"}}));

  const Fixture vhdl(kVhdl, Language::vhdl);
  auto vedits = vhdl.run(make("structure", vhdl.module(), "a", vhdl.a()));
  ASSERT_TRUE(vedits.ok()) << vedits.error();
  ASSERT_EQ(vedits.value().size(), 2u);
  // This is a line comment, so the line feed after it is what keeps the name a out of the comment.
  EXPECT_EQ(vedits.value()[0].text,
            R"(-- @vorlen.begin {"id":"n1","target":"signal","version":1,"views":{"structure":{}}})"
            "\n");
  // The second line feed is needed too, or " : bit;" would become part of the comment. The
  // SystemVerilog block comment closes itself and does without one.
  EXPECT_EQ(vedits.value()[1].text, "\n-- @vorlen.end n1\n");
  EXPECT_EQ(record_of(applied(vhdl.text, vedits.value()), Language::vhdl).find("id")->as_string(),
            "n1");
}

// Prepares the edit on the text, applies it and returns the record left in the source.
json::Value round_trip(Fixture& fixture, const PresentationEdit& edit) {
  auto edits = fixture.run(edit);
  EXPECT_TRUE(edits.ok()) << (edits.ok() ? "" : edits.error());
  if (!edits.ok()) return json::Value();
  // The caller's fixture is replaced by one lexed from the edited text, so spans taken from it
  // earlier may no longer fit.
  fixture = Fixture(applied(fixture.text, edits.value()), fixture.language);
  return record_of(fixture.text, fixture.language);
}

TEST(PresentationPrepare, RewritesExistingRecords) {
  Fixture sv(kSv, Language::sv);
  // The spans are asked for anew on each call, because a round trip can move the signal.
  const auto signal = [&](std::string p, std::vector<std::string> clear) {
    return make("structure", sv.module(), "a", sv.a(), "n1", std::move(p), std::move(clear));
  };
  json::Value record = round_trip(sv, signal(R"({"x":10,"fill":"#ff0000"})", {}));
  // Numbers from an edit are written as reals, so 10 comes back as 10.0. The edit gave x first,
  // yet fill is written before it.
  EXPECT_EQ(data::encode(*record.find("views")), R"({"structure":{"fill":"#ff0000","x":10.0}})");
  // Clearing what is absent still rewrites the record; the edit's id plays no part any more.
  const std::string before = sv.text;
  auto edits = sv.run(make("structure", sv.module(), "a", sv.a(), "other", "{}", {"y"}));
  ASSERT_TRUE(edits.ok()) << edits.error();
  // The existing record is rewritten by a single edit, where a new one takes a begin and an end.
  ASSERT_EQ(edits.value().size(), 1u);
  EXPECT_EQ(applied(sv.text, edits.value()), before);
  record = round_trip(sv, signal("{}", {"x", "fsm_groups"}));  // fsm_groups keeps node scope
  EXPECT_EQ(data::encode(*record.find("views")), R"({"structure":{"fill":"#ff0000"}})");
  // The first edit in the block view starts from the structure layout.
  record = round_trip(sv, make("structure:b1", sv.module(), "a", sv.a(), "n1", R"({"y":5})"));
  // x was cleared in the step before, so fill alone is carried over to "structure:b1" and y is
  // added there. The structure layout itself does not change.
  EXPECT_EQ(data::encode(*record.find("views")),
            R"({"structure":{"fill":"#ff0000"},"structure:b1":{"fill":"#ff0000","y":5.0}})");
}

TEST(PresentationPrepare, TransitionLabels) {
  Fixture sv(kSv, Language::sv);
  // Taken from the text before it is edited, so this span fits the first transition edit alone.
  const source::Span t = span_of(sv.text, "st <= 1");
  const auto transition = [&](std::string p, std::vector<std::string> clear) {
    return make("fsm:st", sv.fsm(), "0->1", t, "t1", std::move(p), std::move(clear), true);
  };
  json::Value record = round_trip(sv, transition("{}", {"label.x"}));  // no label: nothing
  // The view's entry is still created, with nothing in it.
  EXPECT_EQ(data::encode(*record.find("views")), R"({"fsm:st":{}})");
  EXPECT_EQ(record.find("target")->as_string(), "transition");

  // A stored null label is replaced (a number is a projection diagnostic; merges below).
  for (const auto& [stored, ok] : std::vector<std::pair<std::string, bool>>{{"null", true}}) {
    std::string text = kSv;
    const std::string begin = R"(/* @vorlen.begin {"id":"t1","target":"transition","version":1,)"
                              R"("views":{"fsm:st":{"label":)" + stored + "}}} */";
    // The end marker goes in first, because inserting at t.start would move t.end.
    text.insert(t.end, "/* @vorlen.end t1 */");
    text.insert(t.start, begin);
    Fixture with(text, Language::sv);
    // The assignment now follows the begin marker, so both ends of its span move by the marker's
    // length.
    with.views[2].edges[0].span = {t.start + begin.size(), t.end + begin.size()};
    auto edits = with.run(make("fsm:st", with.fsm(), "0->1", with.views[2].edges[0].span, "t1",
                               R"({"label":{"x":4}})", {}, true));
    if (!ok) {
      ASSERT_FALSE(edits.ok());
      EXPECT_EQ(edits.error(), "The transition label metadata is invalid.");
      continue;
    }
    ASSERT_TRUE(edits.ok()) << edits.error();
    const json::Value r = record_of(applied(with.text, edits.value()), Language::sv);
    EXPECT_EQ(data::encode(*r.find("views")), R"({"fsm:st":{"label":{"x":4.0}}})");
  }
}

// Stored members that the merges cannot take, the last refusals of the preparation.
TEST(PresentationPrepare, MergeRefusals) {
  // A row holds the stored layout, the edited one and the message expected, where an empty message
  // means that the merge succeeds. The first four rows store a number or a list where an object is
  // needed: in the label, in the children, in one child and in that child's nodes.
  const std::tuple<const char*, const char*, const char*> table[] = {
      {R"({"label":3})", R"({"label":{"x":4}})", "The transition label metadata is invalid."},
      {R"({"fsm_children":[]})", R"({"fsm_children":{"c":{}}})",
       "The nested FSM view metadata is invalid."},
      {R"({"fsm_children":{"c":1}})", R"({"fsm_children":{"c":{}}})",
       "The nested FSM child metadata is invalid."},
      {R"({"fsm_children":{"c":{"nodes":[]}}})", R"({"fsm_children":{"c":{"nodes":{"s":{}}}}})",
       "The nested FSM object metadata is invalid."},
      {R"({"fsm_children":{"c":{"nodes":{"s":{"x":1},"t":{"x":2}},"y":1}}})",
       R"({"fsm_children":{"c":{"nodes":{"s":{"y":3}},"y":2}}})", ""},
  };
  for (const auto& [stored, edited, message] : table) {
    // The merge changes this value in place and returns a message only when it refuses.
    json::Value layout = json::parse(stored).value();
    const auto failed = merge_layout(layout, json::parse(edited).value());
    EXPECT_EQ(failed.value_or(""), message) << stored;
    if (!failed) {  // an edited entry replaces its stored entry whole; others stay
      // s had x 1 and is edited to y 3, so its x is gone; t keeps x 2, and the child's y goes from
      // 1 to 2. These values come straight from parsed JSON, so the integers are not turned into
      // reals.
      EXPECT_EQ(data::encode(layout),
                R"({"fsm_children":{"c":{"nodes":{"s":{"y":3},"t":{"x":2}},"y":2}}})");
    }
  }
}

TEST(PresentationPrepare, Identities) {
  const Fixture sv(kSv, Language::sv);
  // 80 characters are still accepted and 81 are not; an empty identity and one with a space are
  // refused.
  const std::pair<std::string, bool> table[] = {
      {std::string(80, 'a'), true}, {std::string(81, 'a'), false}, {"", false}, {"a b", false}};
  for (const auto& [id, ok] : table) {
    auto edits = sv.run(make("structure", sv.module(), "a", sv.a(), id));
    EXPECT_EQ(edits.ok(), ok) << id;
    if (!ok && !edits.ok()) {
      EXPECT_EQ(edits.error(), "The diagram object identity is invalid.");
    }
  }
}

// Every message of the preparation, in the order it checks, on the SystemVerilog fixture.
TEST(PresentationPrepare, MessagesInCheckOrder) {
  const Fixture sv(kSv, Language::sv);
  const source::Span a = sv.a(), m = sv.module(), f = sv.fsm();
  const source::Span t0 = span_of(sv.text, "st <= 1");
  const source::Span s0 = span_of(sv.text, "0: ");
  const source::Span u1 = span_of(sv.text, "sub u1(.a(a));");
  struct Row {
    PresentationEdit edit;
    std::string message;
  };
  Fixture shared = sv;  // two edges with one label and span
  shared.views[2].edges[1] = shared.views[2].edges[0];
  Fixture no_machine = sv;
  // Label and span must both match: "b" at the span of a is missing, and so is "1->0" at the span
  // of the other edge. Order shows where a row breaks two rules: the transition "st" names no
  // edge, yet the context-label message comes first, so that check runs before the object is
  // looked up.
  const std::vector<Row> rows = {
      {make("structure", m, "a", a, "n1", R"({"fill":"nocolor"})"), "validation"},
      {make("fsm:st", f, "st", f, "n1", R"({"annotation_layouts":{}})", {}, true),
       "Context-label layouts belong to the FSM view."},
      {make("structure", m, "a", a, "n1", R"({"points":[]})"),
       "Route points and transition labels belong to an FSM transition."},
      {make("structure", m, "a", a, "n1", "{}", {"label.y"}),
       "Route points and transition labels belong to an FSM transition."},
      {make("structure", m, "a", a, "n1", "{}", {"color"}), "Unknown diagram appearance field."},
      {make("structure", m, "b", a), "The diagram object is missing or shared by multiple state "
                                     "machines. Its layout was not changed."},
      {make("fsm:st", f, "0", s0, "n1", "{}", {"routes"}),
       "Signal routes belong to a structural diagram."},
      {make("structure", m, "0->1", t0, "n1", "{}", {}, true),
       "The diagram object is missing or shared by multiple state machines. Its layout was not "
       "changed."},
      {make("fsm:st", f, "1->0", t0, "n1", "{}", {}, true),
       "The diagram object is missing or shared by multiple state machines. Its layout was not "
       "changed."},
      {make("structure", m, "a", a, "n1", R"({"shape":{"kind":"ellipse"}})"),
       "Circuit symbols belong to HDL blocks and module instances."},
      {make("structure", m, "u1", u1, "n1", R"({"net_style":"local"})"),
       "Local connections belong to structural signals."},
      {make("fsm:st", f, "0", s0, "n1", "{}", {"contacts"}),
       "Contacts belong to structural HDL blocks and module instances."},
      {make("structure", m, "a", a, "bad id"), "The diagram object identity is invalid."},
  };
  for (const Row& row : rows) {
    auto edits = sv.run(row.edit);
    ASSERT_FALSE(edits.ok()) << row.message;
    const auto invalid = row.edit.presentation.validate();
    // "validation" is a mark, not a real message: the text expected is then the one the
    // presentation's own validate gives.
    EXPECT_EQ(edits.error(), row.message == "validation" && invalid ? *invalid : row.message);
  }
  // Both edges match the label and span, so the refusal speaks of a shared assignment and not of a
  // missing object.
  auto shared_edits = shared.run(make("fsm:st", f, "0->1", t0, "n1", "{}", {}, true));
  ASSERT_FALSE(shared_edits.ok());
  EXPECT_EQ(shared_edits.error(),
            "These transitions share an HDL assignment. Split the case branch in HDL before "
            "editing one transition's appearance.");
  // The checks that need no state machine, on the VHDL fixture.
  const Fixture vhdl(kVhdl, Language::vhdl);
  const source::Span va = vhdl.a(), vm = vhdl.module();
  // A clear field starting with "label." is judged as a transition field before its name is known
  // to be valid, so "label.colour" does not get the unknown-field message. One byte too many in
  // the span is enough to lose the object.
  const std::vector<Row> vhdl_rows = {
      {make("structure", vm, "a", va, "n1", "{}", {"anchors"}),
       "Route points and transition labels belong to an FSM transition."},
      {make("structure", vm, "a", va, "n1", "{}", {"label.colour"}),
       "Route points and transition labels belong to an FSM transition."},
      {make("structure", vm, "a", va, "n1", "{}", {"/annotation_layouts/k"}),
       "Unknown diagram appearance field."},
      {make("structure", vm, "a", {va.start, va.end + 1}),
       "The diagram object is missing or shared by multiple state machines. Its layout was not "
       "changed."},
      {make("structure", vm, "a", va, "n1", "{}", {"pin_marks"}),
       "Contacts belong to structural HDL blocks and module instances."},
      {make("structure", vm, "a", va, std::string(81, 'x')),
       "The diagram object identity is invalid."},
  };
  for (const Row& row : vhdl_rows) {
    auto edits = vhdl.run(row.edit);
    ASSERT_FALSE(edits.ok()) << row.message;
    EXPECT_EQ(edits.error(), row.message);
  }
  // A transition edit addressed to a structure view that lists the edge.
  Fixture edged = sv;
  // With the edge listed, the lookup succeeds and the next rule refuses the edit. The same edit on
  // the plain fixture finds no object.
  edged.views[0].edges.push_back(edge("0->1", t0));
  auto curve = edged.run(make("structure", m, "0->1", t0, "n1", "{}", {}, true));
  ASSERT_FALSE(curve.ok());
  EXPECT_EQ(curve.error(), "Only FSM transitions support curve editing.");
}

TEST(PresentationPrepare, MessagesAfterReadingTheMetadata) {
  struct Row {
    std::string text;
    bool on_signal;  // else the instance u1 is edited, with the identity n1
    std::string message;
  };
  // Puts text before and after the name a in its declaration, and more at the end of the source.
  const auto with_a = [](const std::string& before, const std::string& after,
                         const std::string& tail) {
    std::string text = kSv;
    // "logic " is six bytes long, so this is the offset of the name.
    const std::uint64_t a = span_of(text, "logic a;").start + 6;
    // The later insertion is made first, so that offset a still holds for the next one. Text
    // starting as a line comment goes past the semicolon, at a + 2, because it would otherwise
    // swallow it; other text goes right after the name, at a + 1.
    text.insert(a + (after.rfind(" //", 0) == 0 ? 2 : 1), after);
    text.insert(a, before);
    return text + tail;
  };
  const std::string block =
      R"(/* @vorlen.begin {"id":"n1","target":"signal","version":1,"views":{}} */)";
  // The record has no closing brace, so reading it leaves a diagnostic, and that stops the edit.
  const std::string broken = "/* @vorlen.begin {\"id\":\"x\" */\n";
  // The second and third rows edit u1 with the identity n1, which is already held by the record
  // around the signal or by a data record that nothing refers to.
  const std::vector<Row> rows = {
      {with_a(broken, "", ""), true,
       "Correct the diagram metadata diagnostics before changing the layout."},
      {with_a(block, "/* @vorlen.end n1 */", ""), false,
       "The diagram object identity is already used."},
      {with_a("", "", R"(// @vorlen.data {"id":"n1","target":"signal","version":1})" "\n"), false,
       "The diagram object identity is already used."},
      // A named reference's data record is read without looking into "views".
      {with_a("", " //&id=n1",
              R"(// @vorlen.data {"id":"n1","target":"signal","version":1,"views":3})" "\n"),
       true, "The diagram view metadata is invalid."},
  };
  for (const Row& row : rows) {
    // Built from the altered text, so the spans taken from it below fit the inserted comments.
    const Fixture fixture(row.text, Language::sv);
    const source::Span u1 = span_of(fixture.text, "sub u1(.a(a));");
    auto edits = fixture.run(row.on_signal ? make("structure", fixture.module(), "a", fixture.a())
                                           : make("structure", fixture.module(), "u1", u1));
    ASSERT_FALSE(edits.ok()) << row.message;
    EXPECT_EQ(edits.error(), row.message) << row.text;
  }
}

TEST(PresentationPrepare, NamedDataRecordIsRewrittenInItsComment) {
  std::string text = kSv;
  // Replacing zero bytes inserts the reference after the semicolon, on the line of the signal it
  // names.
  text.replace(span_of(text, "logic a;").end, 0, " //&id=n1");
  text += R"(// @vorlen.data {"id":"n1","target":"signal","version":1,"views":{"structure":{"x":1}}})";
  text += "\n";
  const Fixture sv(text, Language::sv);
  auto edits = sv.run(make("structure", sv.module(), "a", sv.a(), "n1", R"({"y":2})"));
  ASSERT_TRUE(edits.ok()) << edits.error();
  ASSERT_EQ(edits.value().size(), 1u);
  // The edit falls on the data record after the module, not around the signal.
  EXPECT_GT(edits.value()[0].span.start, span_of(text, "endmodule").start);
  // The stored x keeps its integer form, while the edited y is written as 2.0.
  EXPECT_NE(applied(text, edits.value()).find(R"("structure":{"x":1,"y":2.0})"), std::string::npos)
      << applied(text, edits.value());
}

TEST(PresentationPrepare, Batches) {
  const Fixture sv(kSv, Language::sv);
  const source::Span a = sv.a(), m = sv.module();
  const source::Span u1 = span_of(sv.text, "sub u1(.a(a));");
  const auto batch = [&](std::vector<PresentationEdit> edits) {
    // The edits of a batch are prepared against the same unedited text, so their spans can be
    // compared and sorted together.
    return prepare_batch(sv.tokens.tokens(), sv.views, Language::sv, edits);
  };
  // The views and identities differ, but both edits stand on the signal a at one span, and that
  // makes them edits of one object.
  auto twice = batch({make("structure", m, "a", a, "n1"), make("structure:b1", m, "a", a, "n2")});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "A diagram presentation batch cannot edit the same object twice.");
  // Here the objects differ and just the new identity is repeated.
  auto repeat = batch({make("structure", m, "a", a, "n1"), make("structure", m, "u1", u1, "n1")});
  ASSERT_FALSE(repeat.ok());
  EXPECT_EQ(repeat.error(), "A diagram presentation batch cannot repeat a new object identity.");
  // The state node and its transition begin at one point.
  const source::Span s0 = span_of(sv.text, "0: ");
  Fixture touching = sv;
  // The transition covers the five bytes "0: st" and the state node the three bytes "0: ", so they
  // are two objects that share a start.
  touching.views[2].edges[0].span = {s0.start, s0.start + 5};
  auto conflict = prepare_batch(touching.tokens.tokens(), touching.views, Language::sv,
                                std::vector<PresentationEdit>{
                                    make("fsm:st", sv.fsm(), "0", s0, "s0"),
                                    make("fsm:st", sv.fsm(), "0->1", {s0.start, s0.start + 5},
                                         "t0", "{}", {}, true)});
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error(),
            "Diagram presentation edits conflict. Refresh the source before retrying.");

  // The batch answers what edit-by-edit preparation does, sorted.
  const std::vector<PresentationEdit> edits = {make("structure", m, "u1", u1, "n2", R"({"x":3})"),
                                               make("structure", m, "a", a, "n1")};
  auto together = batch(edits);
  ASSERT_TRUE(together.ok()) << together.error();
  std::vector<SourceEdit> one_by_one;
  for (const PresentationEdit& edit : edits)
    for (SourceEdit& e : succeeded(sv.run(edit))) one_by_one.push_back(std::move(e));
  // A stable sort keeps edits with equal starts in the order in which they were prepared.
  std::stable_sort(one_by_one.begin(), one_by_one.end(), [](const auto& x, const auto& y) {
    return x.span.start < y.span.start;
  });
  EXPECT_EQ(together.value(), one_by_one);
  EXPECT_FALSE(validate_combined(sv.text, Language::sv, together.value()));
  // Two new records with one identity at different objects, combined from separate batches.
  std::vector<SourceEdit> combined = succeeded(sv.run(make("structure", m, "a", a, "n1")));
  for (SourceEdit& e : succeeded(sv.run(make("structure", m, "u1", u1, "n1"))))
    combined.push_back(std::move(e));
  EXPECT_EQ(validate_combined(sv.text, Language::sv, combined),
            "The combined layout changes repeat or invalidate a source identity.");
  // Lexed from the text's own tokens, the edited text reads the same.
  const lexer::TokenList tokens = lexer::lex(sv.text, Language::sv);
  EXPECT_FALSE(validate_combined(tokens, Language::sv, together.value()));
  EXPECT_EQ(validate_combined(tokens, Language::sv, combined),
            "The combined layout changes repeat or invalidate a source identity.");
  // A begin comment with no end, inserted before the first byte.
  const std::vector<SourceEdit> open_marker = {{{0, 0}, "/* @vorlen.begin {} */"}};
  EXPECT_TRUE(validate_combined(tokens, Language::sv, open_marker));
  // The wording is left open here; what matters is that there is a message and that checking from
  // tokens and from text gives the same one.
  EXPECT_EQ(validate_combined(tokens, Language::sv, open_marker),
            validate_combined(sv.text, Language::sv, open_marker));
}

}  // namespace
}  // namespace hdl_engine::presentation
