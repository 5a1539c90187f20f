// Block regrouping: what moves with each selection, what stays, and what refuses the move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/blocks/edit/prepare.hpp"
#include "engine/blocks/edit/regroup.hpp"
#include "engine/tests/block_texts.hpp"
#include "engine/document/document.hpp"

namespace hdl_engine::blocks::edit {
namespace {

using lexer::Language;
using Edits = hdl_test::BlockEdits;
using hdl_test::applied;
using hdl_test::error_of;
using hdl_test::span_of;
using hdl_test::sv_block;

std::string record(const std::string& id, const std::string& name) {
  return hdl_test::block_record(id, name);
}

// Always SystemVerilog and always the name "Group"; expected texts spell out that name and the
// default id g. The result holds either the edits or the refusal message, so a test must check
// ok() before it reads the edits.
Result<Edits> regroup_on(const std::string& text, const std::vector<source::Span>& spans,
                         const std::string& id = "g") {
  return hdl_test::prepare_block(text, Language::sv,
                                 Edit::Regroup{id, "Group", spans, std::nullopt});
}

// A block's whole source: its markers and content.
source::Span block_span(const std::string& text, const std::string& id) {
  // The search text includes the quote that closes the id, so b1 does not match b10. Both markers
  // must be present in the text. The newline after the end marker is not part of the span.
  const std::size_t begin = text.find("/* @vorlen.begin {\"id\":\"" + id + "\"");
  const std::string end = "/* @vorlen.end " + id + " */";
  return {begin, text.find(end) + end.size()};
}

// Declares four outputs so that the test bodies can assign y, z, w and v without any declarations,
// which would themselves block a regrouping.
const std::string kHead = "module m(input logic a, output logic y, z, w, v);\n";

TEST(BlockRegroup, TwoBlocksAroundAThirdProcess) {
  const std::string text = kHead + "  // first's note\n" + sv_block("b1", "  assign y = a;") +
                           "  assign w = y; // stays\n" + sv_block("b2", "  assign z = a;") +
                           "endmodule\n";
  // The later block is passed first on purpose: the group must keep source order whatever the
  // order of the selection. It opens where the earlier block stood, taking the note above b1 with
  // it, and the unselected assign to w ends up after the group.
  auto edits = regroup_on(text, {block_span(text, "b2"), block_span(text, "b1")});
  ASSERT_TRUE(edits.ok()) << edits.error();
  ASSERT_EQ(edits.value().size(), 2u);
  EXPECT_EQ(applied(text, edits.value()),
            kHead + "/* @vorlen.begin " + record("g", "Group") + " */\n" + "  // first's note\n" +
                sv_block("b1", "  assign y = a;") + sv_block("b2", "  assign z = a;") +
                "\n/* @vorlen.end g */\n" + "  assign w = y; // stays\n" + "endmodule\n");
}

TEST(BlockRegroup, CommentsThatMoveAndStay) {
  const std::string text = kHead + "  // above y, moves\n  assign y = a; // trailing, moves\n" +
                           "  // separated by code, stays\n  assign w = a;\n" +
                           "/* @vorlen.data {\"id\":\"r1\",\"target\":\"region\",\"version\":1,"
                           "\"views\":{}} */\n  assign z = a;\n  assign v = a;\nendmodule\n";
  // A plain comment right above a selected statement and one trailing on its line go with it. The
  // @vorlen.data comment above the assign to z does not: it keeps its place, so after the move it
  // stands above the assign to v.
  auto edits = regroup_on(text, {span_of(text, "assign y = a;"), span_of(text, "assign z = a;")});
  ASSERT_TRUE(edits.ok()) << edits.error();
  EXPECT_EQ(applied(text, edits.value()),
            kHead + "/* @vorlen.begin " + record("g", "Group") + " */\n" +
                "  // above y, moves\n  assign y = a; // trailing, moves\n  assign z = a;\n" +
                "\n/* @vorlen.end g */\n" + "  // separated by code, stays\n  assign w = a;\n" +
                "/* @vorlen.data {\"id\":\"r1\",\"target\":\"region\",\"version\":1,"
                "\"views\":{}} */\n  assign v = a;\nendmodule\n");
}

TEST(BlockRegroup, Refusals) {
  const std::string two_modules =
      kHead + "  assign y = a;\nendmodule\nmodule n(input logic a, output logic y);\n"
              "  assign y = a;\nendmodule\n";
  // Both modules contain the same assign text, so the search for the second one starts at the
  // header of module n.
  const std::size_t second = two_modules.find("assign y = a;", two_modules.find("module n"));
  const std::string base = kHead + "  assign y = a;\n  assign z = a;\n  assign w = a;\nendmodule\n";
  // Puts one piece of text between the two selected statements, so that a refusal can only come
  // from what lies in between.
  auto between = [&](const std::string& middle) {
    return kHead + "  assign y = a;\n" + middle + "  assign z = a;\nendmodule\n";
  };
  const struct {
    std::string text;
    std::vector<std::string> pieces;  // selected, by text
    std::string expected;
  } table[] = {
      {base, {"assign y = a;"}, "Select at least two complete HDL blocks to regroup."},
      {base,
       {"assign y = a;\n  assign z = a;", "assign z = a;\n  assign w = a;"},
       "Select separate whole HDL blocks, not overlapping selections."},
      {between("  // synthesis translate_off\n"),
       {"assign y = a;", "assign z = a;"},
       "Regrouping across compiler pragma comments is not available. Keep the blocks within one "
       "compiler context."},
      {between("  // synthesized elsewhere\n"), {"assign y = a;", "assign z = a;"}, "(edits)"},
      {between("`ifdef X\n`endif\n"),
       {"assign y = a;", "assign z = a;"},
       "Regrouping across compiler directives is not available. Keep the blocks within one "
       "directive-free source region."},
      {between("  logic x;\n"),
       {"assign y = a;", "assign z = a;"},
       "Regrouping cannot move HDL across declarations or unsupported intervening statements."},
  };
  for (const auto& c : table) {
    std::vector<source::Span> spans;
    for (const std::string& piece : c.pieces) spans.push_back(span_of(c.text, piece));
    EXPECT_EQ(error_of(regroup_on(c.text, spans)), c.expected) << c.text;
  }
  // The second span is given by offset, 13 being the length of "assign y = a;", because its text
  // alone would not tell the two modules apart.
  EXPECT_EQ(error_of(regroup_on(two_modules, {span_of(two_modules, "assign y = a;"),
                                              {second, second + 13}})),
            "Regroup HDL blocks within the same module or architecture.");
  // The name and identity checks come first.
  EXPECT_EQ(error_of(regroup_on(base, {span_of(base, "assign y = a;")}, "bad id")),
            std::string(kIdentityUsed));
}

TEST(BlockRegroup, Helpers) {
  EXPECT_EQ(regroup::comment_body("// synthesis translate_off "), "synthesis translate_off");
  EXPECT_EQ(regroup::comment_body("/* x */"), "x");
  EXPECT_EQ(regroup::comment_body("-- y"), "y");
  // The c after CR LF is at offset 4, so offset 5 leads back to 4; with no line break before the
  // offset, the line starts at 0.
  EXPECT_EQ(regroup::line_start("ab\r\ncd", 5), 4u);
  EXPECT_EQ(regroup::line_start("abcd", 3), 0u);
  // The result is the length of the line break at the offset: 2 for CR LF, 1 for a lone CR, and 0
  // when another character stands there.
  EXPECT_EQ(newline_after("a\r\nb", 1), 2u);
  EXPECT_EQ(newline_after("a\rb", 1), 1u);
  EXPECT_EQ(newline_after("ab", 1), 0u);
  // Inserted markers can follow the line ending the text already uses; a text with no line break
  // falls back to a plain LF.
  EXPECT_EQ(Grouping::newline("ab\r\n", 0), "\r\n");
  EXPECT_EQ(Grouping::newline("ab\rc", 0), "\r");
  EXPECT_EQ(Grouping::newline("ab", 0), "\n");
}

}  // namespace
}  // namespace hdl_engine::blocks::edit
