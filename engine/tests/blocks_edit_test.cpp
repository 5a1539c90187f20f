// Block edits: create, rename and ungroup, their refusals, and the op "block" end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/blocks/edit/grouping.hpp"
#include "engine/blocks/edit/prepare.hpp"
#include "engine/tests/block_texts.hpp"
#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::blocks::edit {
namespace {

using lexer::Language;
using hdl_test::applied;
using hdl_test::error_of;
using hdl_test::span_of;
using hdl_test::sv_block;
using hdl_test::vhdl_block;

// Checks block edits as plain text edits: a case hands a text and a Create, Rename or Ungroup to
// prepare_on, then applies the returned edits and compares the text, or compares the refusal's
// message. Spans are byte offsets into the text as passed, mostly found by searching for a piece,
// so the first occurrence of that piece must be the one meant. The last test sends create and
// ungroup as requests to a workspace, where each step builds on the text, revision and views left
// by the step before.
std::string record(const std::string& id, const std::string& name) {
  return hdl_test::block_record(id, name);
}
// Each call derives a new document from the text, so cases cannot influence one another, and a
// table row can be added or moved freely.
auto prepare_on(const std::string& text, Language language, const Edit& edit) {
  return hdl_test::prepare_block(text, language, edit);
}

const std::string kVhdl =
    "entity e is port (a : in bit; y : out bit); end entity;\narchitecture rtl of e is\n"
    "  signal b : bit;\nbegin\n  b <= a;\n  y <= b;\nend architecture;\n";

TEST(BlockCreate, VhdlMarkersAndLineBreaks) {
  // The name is passed with blanks around it and expected without them in the record.
  auto edits = prepare_on(kVhdl, Language::vhdl,
                          Edit::Create{"b1", " Adder ", span_of(kVhdl, "b <= a;"), std::nullopt});
  ASSERT_TRUE(edits.ok()) << edits.error();
  // The two blanks before the statement end up before the begin marker, so the statement itself
  // starts at column zero. A -- comment runs to the end of its line, so the end marker brings its
  // own line break; with the break already after the statement, this leaves an empty line before y
  // <= b.
  EXPECT_EQ(applied(kVhdl, edits.value()),
            "entity e is port (a : in bit; y : out bit); end entity;\narchitecture rtl of e is\n"
            "  signal b : bit;\nbegin\n  -- @vorlen.begin " +
                record("b1", "Adder") + "\nb <= a;\n-- @vorlen.end b1\n\n  y <= b;\nend architecture;\n");
  // Must stay fatal, as the next check indexes into the edits.
  ASSERT_EQ(edits.value().size(), 2u);
  // An empty span means a pure insertion: the begin marker goes in before the statement and
  // replaces no byte of it.
  EXPECT_EQ(edits.value()[0].span.start, edits.value()[0].span.end);
}

TEST(BlockCreate, SystemVerilogEndMarkerAfterALineBreak) {
  // The \r\n breaks matter: the breaks added with the markers are expected to be \r\n too, not a
  // bare \n.
  const std::string sv = "module m(input logic a, output logic y, z);\r\n  assign y = a;\r\n"
                         "  assign z = y;\r\nendmodule\r\n";
  // The selection may hold blanks around the statement; the extent is the statement.
  auto edits = prepare_on(sv, Language::sv,
                          Edit::Create{"b1", "B", span_of(sv, " assign y = a;\r\n"), std::nullopt});
  ASSERT_TRUE(edits.ok()) << edits.error();
  EXPECT_EQ(applied(sv, edits.value()),
            "module m(input logic a, output logic y, z);\r\n  /* @vorlen.begin " + record("b1", "B") +
                " */\r\nassign y = a;\r\n/* @vorlen.end b1 */\r\n  assign z = y;\r\nendmodule\r\n");
}

TEST(BlockCreate, Refusals) {
  // The text ends in a data record whose identity, orphan, belongs to no block, and holds a
  // two-byte character in a comment so that a span can end in the middle of it.
  const std::string sv =
      "module m(input logic a, output logic y, z);\n  // note\n  assign y = a;\n"
      "  assign z = y; // \xC3\xA9\nendmodule\n/* @vorlen.data {\"id\":\"orphan\",\"target\":"
      "\"region\",\"version\":1,\"views\":{}} */\n";
  const std::size_t assign = sv.find("assign y");
  // accent + 1 lies between the two bytes of the character, so a span ending there is refused
  // although it starts at a statement.
  const std::size_t accent = sv.find("\xC3\xA9");
  // Each row is meant to break one rule. "assign y = a;" is 13 bytes long, so assign + 2 to assign
  // + 13 ends correctly but starts inside the keyword. "a;" consists of whole tokens but is only
  // part of a statement, and the span from 0 takes in the whole module; both give kIncomplete. An
  // identity with a blank in it gets the same message as one already in use.
  const struct {
    std::string id;
    std::string name;
    source::Span span;
    std::string expected;
  } table[] = {
      {"b1", "B", {assign + 2, assign + 13}, "The selection splits an HDL token."},
      {"b1", "B", span_of(sv, "// note"), "Select HDL expressions, not only comments or whitespace."},
      {"b1", "B", {assign, assign}, "Select complete HDL expressions to group."},
      {"b1", "B", {assign, accent + 1}, "Select complete HDL expressions to group."},
      {"b1", "B", {assign, sv.size() + 1}, "Select complete HDL expressions to group."},
      {"b1", "B", span_of(sv, "a;"), std::string(kIncomplete)},
      {"b1", "B", {0, sv.find("endmodule") + 9}, std::string(kIncomplete)},
      {"b 1", "B", span_of(sv, "assign y = a;"), std::string(kIdentityUsed)},
      // A data record bound to no object holds its identity too.
      {"orphan", "B", span_of(sv, "assign y = a;"), std::string(kIdentityUsed)},
      {"b1", "two\nlines", span_of(sv, "assign y = a;"), std::string(kBadName)},
      {"b1", " ", span_of(sv, "assign y = a;"), std::string(kBadName)},
  };
  for (const auto& c : table)
    EXPECT_EQ(error_of(prepare_on(sv, Language::sv, Edit::Create{c.id, c.name, c.span, std::nullopt})),
              c.expected)
        << c.span.start << "-" << c.span.end;
}

TEST(BlockCreate, AnnotationIdentitiesAreTaken) {
  // The selected statement lies outside the existing block, so the identity is the only thing in
  // conflict.
  const std::string sv = "module m(input logic a, output logic y, z);\n" +
                         sv_block("old", "  assign y = a;") + "  assign z = y;\nendmodule\n";
  EXPECT_EQ(error_of(prepare_on(sv, Language::sv,
                                Edit::Create{"old", "B", span_of(sv, "assign z = y;"), std::nullopt})),
            kIdentityUsed);
}

TEST(BlockCreate, WholeChildBlocksAndParents) {
  // Nesting is outer around inner: y and w are assigned directly in outer, z and v in inner. The
  // last argument of Create names the block whose view the selection is made in.
  const std::string sv =
      "module m(input logic a, output logic y, z, w, v);\n" +
      sv_block("outer", "  assign y = a;\n" + sv_block("inner", "  assign z = y;\n  assign v = z;") +
                            "  assign w = z;") +
      "endmodule\n";
  // The whole child with its markers: the new block surrounds them.
  const source::Span child{sv.find("/* @vorlen.begin {\"id\":\"inner\""),
                           sv.find("/* @vorlen.end inner */") + 23};
  // 23 is the length of inner's end marker, so the child span stops right after it and leaves out
  // the line break. The new markers must land exactly on the two ends of that span.
  auto around = prepare_on(sv, Language::sv, Edit::Create{"mid", "Mid", child, "outer"});
  ASSERT_TRUE(around.ok()) << around.error();
  EXPECT_EQ(around.value()[0].span.start, child.start);
  EXPECT_EQ(around.value()[1].span.start, child.end);
  // From the statement before into one of the child's statements: through its begin marker.
  const source::Span cut{sv.find("assign y = a;"), sv.find("assign z = y;") + 13};
  EXPECT_EQ(error_of(prepare_on(sv, Language::sv, Edit::Create{"mid", "Mid", cut, "outer"})),
            "Select whole child blocks, or open the enclosing block before grouping its "
            "expressions.");
  // A statement of the child selected in the outer block's view.
  EXPECT_EQ(error_of(prepare_on(sv, Language::sv,
                                Edit::Create{"mid", "Mid", span_of(sv, "assign z = y;"), "outer"})),
            "Select whole child blocks, or open the enclosing block before grouping its "
            "expressions.");
  // Inside the child's own view it may be grouped.
  EXPECT_TRUE(prepare_on(sv, Language::sv,
                         Edit::Create{"mid", "Mid", span_of(sv, "assign z = y;"), "inner"})
                  .ok());
  // No block is called gone, so the parent itself is refused, although the statement could be
  // selected in outer.
  EXPECT_EQ(error_of(prepare_on(sv, Language::sv,
                                Edit::Create{"mid", "Mid", span_of(sv, "assign w = z;"), "gone"})),
            kParentChanged);
  // The reverse of the cases above: the statement belongs to outer, while the parent given is the
  // narrower inner.
  EXPECT_EQ(error_of(prepare_on(sv, Language::sv,
                                Edit::Create{"mid", "Mid", span_of(sv, "assign y = a;"), "inner"})),
            "The selected expressions are outside the enclosing HDL block.");
}

TEST(BlockCreate, RefusedWhileMetadataHasDiagnostics) {
  // Unlike the marked blocks in the tests above, this one holds a declaration beside the
  // assignment. The selection is a complete statement, yet the expected refusal is about the
  // metadata.
  const std::string sv = "module m(input logic a, output logic y);\n  logic x;\n" +
                         sv_block("bad", "  logic q;\n  assign y = a;") + "endmodule\n";
  EXPECT_EQ(error_of(prepare_on(sv, Language::sv,
                                Edit::Create{"b1", "B", span_of(sv, "assign y = a;"), std::nullopt})),
            "Correct the diagram metadata diagnostics before changing HDL blocks.");
}

TEST(BlockRename, StoredTrimmedAndRefusals) {
  const std::string vhdl = "entity e is port (a : in bit; y : out bit); end entity;\n"
                           "architecture rtl of e is\nbegin\n" +
                           vhdl_block("b1", "  y <= a;") + "end architecture;\n";
  // The content span leaves out the two blanks before the statement.
  const source::Span content = span_of(vhdl, "y <= a;");
  auto renamed = prepare_on(vhdl, Language::vhdl, Edit::Rename{"b1", "  New name  ", content});
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  const std::string after = applied(vhdl, renamed.value());
  EXPECT_NE(after.find("\"name\":\"New name\""), std::string::npos) << after;
  // Only the name may change; the identity in the record must survive the rename.
  EXPECT_NE(after.find("\"id\":\"b1\""), std::string::npos) << after;
  EXPECT_EQ(error_of(prepare_on(vhdl, Language::vhdl, Edit::Rename{"b1", "a\nb", content})),
            kBadName);
  // Identity and span must both match: here b1 exists but the span is elsewhere, and below the
  // span is right but b2 does not exist. Both give the same message.
  EXPECT_EQ(error_of(prepare_on(vhdl, Language::vhdl, Edit::Rename{"b1", "N", {0, 4}})),
            "The HDL block changed. Select it again.");
  EXPECT_EQ(error_of(prepare_on(vhdl, Language::vhdl, Edit::Rename{"b2", "N", content})),
            "The HDL block changed. Select it again.");
}

TEST(BlockUngroup, RemovesBothMarkerLinesWithTheirBreaks) {
  const std::string entity = "entity e is port (a : in bit; y : out bit); end entity;\n"
                             "architecture rtl of e is\nbegin\n";
  // expected holds either the whole text after the edits or the refusal's message, as the last row
  // does.
  const struct {
    Language language;
    std::string text;
    std::string content;
    std::string expected;
  } table[] = {
      // As a create lays it out: the end marker on a line of its own after the statement's.
      {Language::vhdl,
       "architecture rtl of e is\r\nbegin\r\n  -- @vorlen.begin " + record("b1", "B") +
           "\r\ny <= a;\r\n-- @vorlen.end b1\r\n\r\nend architecture;\r\n",
       "y <= a;", "architecture rtl of e is\r\nbegin\r\n  y <= a;\r\nend architecture;\r\n"},
      // Without the line of its own the statement's line break goes with the marker's.
      {Language::vhdl, entity + vhdl_block("b1", "  y <= a;") + "end architecture;\n", "y <= a;",
       entity + "  y <= a;end architecture;\n"},
      // Joining the next line to a comment would comment it out: that break stays.
      {Language::vhdl, entity + vhdl_block("b1", "  y <= a; -- drive y") + "end architecture;\n",
       "y <= a;", entity + "  y <= a; -- drive y\nend architecture;\n"},
      {Language::sv,
       "module m(input logic a, output logic y);\r\n/* @vorlen.begin " + record("b1", "B") +
           " */\r\n  assign y = a;\r\n/* @vorlen.end b1 */\r\nendmodule\r\n",
       "assign y = a;", "module m(input logic a, output logic y);\r\n  assign y = a;\r\nendmodule\r\n"},
      {Language::sv, "module m(input logic a, output logic y);\n  assign y = a;\nendmodule\n",
       "assign y = a;", "The HDL block changed. Select it again."},
  };
  for (const auto& c : table) {
    // The content searched for is the bare statement, even where a comment follows it inside the
    // block.
    auto edits = prepare_on(c.text, c.language, Edit::Ungroup{"b1", span_of(c.text, c.content)});
    EXPECT_EQ(edits.ok() ? applied(c.text, edits.value()) : edits.error(), c.expected) << c.text;
  }
}

// Through the engine's requests: create, apply, analyze; then ungroup, apply, analyze.
TEST(BlockOperation, CreateAndUngroupEndToEnd) {
  Workspace workspace;
  const std::string text = "module m(input logic a, output logic y, z);\n  assign y = a;\n"
                           "  assign z = y;\nendmodule\n";
  // json::to_string quotes the text and escapes its line breaks, which keeps the request valid
  // JSON.
  ASSERT_NE(workspace.dispatch(R"({"op":"open","document":"d","language":"sv","text":)" +
                               json::to_string(json::Value(text)) + "}")
                .find(R"("ok":true)"),
            std::string::npos);
  // Prepares an edit, applies it and analyzes again so that the views match the new text. A failed
  // ASSERT in here leaves only the lambda, not the test.
  auto apply = [&](const std::string& block) {
    const Document& document = workspace.documents().at("d");
    // Read anew for each request, because applying the previous edit changes the document.
    const std::string revision = std::to_string(document.revision());
    auto reply = json::parse(workspace.dispatch(R"({"op":"block","document":"d","revision":)" +
                                                revision + R"(,"block":)" + block + "}"));
    ASSERT_TRUE(reply.ok());
    const json::Value* result = reply.value().find("result");
    ASSERT_NE(result, nullptr) << json::to_string(reply.value());
    ASSERT_TRUE(hdl_test::apply_prepared(workspace, *result));
    (void)workspace.dispatch(R"({"op":"analyze","document":"d"})");
  };
  // Offsets into the original text, valid only for the create, before any marker has been
  // inserted.
  const source::Span statement = span_of(text, "assign z = y;");
  apply(R"({"action":"create","id":"b1","name":"Second","span":[)" +
        std::to_string(statement.start) + "," + std::to_string(statement.end) + "]}");
  const Document& document = workspace.documents().at("d");
  const model::Graphic* view = nullptr;
  // A block's view is identified by its identity with block: in front.
  for (const model::Graphic& v : document.views())
    if (v.id == "block:b1") view = &v;
  ASSERT_NE(view, nullptr) << document.graph().text();
  ASSERT_TRUE(view->block);
  // The request named no parent, so the block is expected directly under the module's view.
  EXPECT_EQ(view->block->parent, "module:1");
  EXPECT_EQ(view->title, "Second");
  // The markers just written must read back without metadata diagnostics, which would make a
  // further create be refused.
  for (const model::Diagnostic& d : document.resolved_syntax().diagnostics)
    EXPECT_NE(d.code, "DIAGRAM_METADATA") << d.message;

  // view points into the document's views, so its span is copied into the request before the
  // ungroup runs. Afterwards the views are fetched again and the old pointer is not used.
  apply(R"({"action":"ungroup","id":"b1","span":[)" + std::to_string(view->span.start) + "," +
        std::to_string(view->span.end) + "]}");
  for (const model::Graphic& v : workspace.documents().at("d").views()) EXPECT_NE(v.id, "block:b1");
  // The statements are as they were; the block's record, compacted into a data record, stays.
  const std::string after = workspace.documents().at("d").graph().text();
  // Only the leading text.size() bytes are compared, because the kept record follows the original
  // text. The two searches below cover the whole text, that remainder included.
  EXPECT_EQ(after.substr(0, text.size()), text);
  EXPECT_EQ(after.find("@vorlen.begin"), std::string::npos);
  EXPECT_EQ(after.find("@vorlen.end"), std::string::npos);
}

}  // namespace
}  // namespace hdl_engine::blocks::edit
