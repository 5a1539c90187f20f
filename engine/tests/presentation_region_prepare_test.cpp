// Region names written into region metadata records, and their identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/region/prepare.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::region {
namespace {

// Both clocked processes drive z, so their regions get the same base identity, which the suffix
// test relies on.
const std::string kSv =
    "module m(input logic clk, a, b, output logic y, z);\n"
    "  assign y = a & b;\n"
    "  always_ff @(posedge clk) z <= a;\n"
    "  always_ff @(posedge clk) z <= b;\n"
    "endmodule\n";

// The label reg matters twice: it becomes the region's identity, and it counts as a user-defined
// name that automatic naming must respect. The region itself starts at the word process, after the
// label.
const std::string kVhdl =
    "entity e is port (clk, a : in bit; y : out bit); end e;\n"
    "architecture r of e is\n"
    "begin\n"
    "  reg : process (clk) begin\n"
    "    if rising_edge(clk) then y <= a; end if;\n"
    "  end process;\n"
    "end r;\n";

using hdl_test::applied;

// The span of the region whose text starts with `head`.
source::Span region_at(const std::string& text, std::string_view head,
                       lexer::Language language = lexer::Language::sv) {
  Document document = Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  // The first match counts, so head has to be long enough to lead to the region wanted. A head
  // that is absent gives npos, which matches no region's start and ends in the failure below.
  const std::uint64_t at = text.find(head);
  for (const model::Graphic& view : document.views())
    for (const model::ViewNode& node : view.nodes)
      if (node.kind == "region" && node.span.start == at) return node.span;
  // Does not stop the test: the empty span returned here goes on to the caller.
  ADD_FAILURE() << "no region at " << head;
  return {};
}

Edit named(source::Span span, std::string name, NameSource source = NameSource::user) {
  Edit edit;
  edit.span = span;
  edit.name = std::move(name);
  edit.name_source = source;
  return edit;
}

Result<Prepared> run(const std::string& text, std::vector<Edit> edits,
                     lexer::Language language = lexer::Language::sv) {
  Document document = Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  return prepare(text, document.tokens().tokens(), document.views(),
                 language == lexer::Language::vhdl, edits);
}

// The text after the edits and the identities answered; a failure as its message.
std::string outcome(const std::string& text, std::vector<Edit> edits,
                    lexer::Language language = lexer::Language::sv) {
  // Identities follow the text, each behind "| ", so one comparison covers both halves of the
  // answer.
  auto result = run(text, std::move(edits), language);
  if (!result.ok()) return result.error();
  std::string out = applied(text, result.value().edits);
  for (const std::string& identity : result.value().identities) out += "| " + identity;
  return out;
}

// An edit without a name, for changing the annotation form or clearing.
Edit edit_at(source::Span span) {
  Edit edit;
  edit.span = span;
  return edit;
}

TEST(RegionPrepare, NewRecordsAreWrittenCompact) {
  const source::Span assign = region_at(kSv, "assign");
  // The blanks around Gate are trimmed before it is stored. The assignment has no label, so its
  // identity comes from what it drives, y_output, and block(_) leaves its position open.
  EXPECT_EQ(outcome(kSv, {named(assign, " Gate ")}),
            "module m(input logic clk, a, b, output logic y, z);\n"
            "  assign y = a & b; //&id=y_output\n"
            "  always_ff @(posedge clk) z <= a;\n"
            "  always_ff @(posedge clk) z <= b;\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "y_output = block(_) with {\"name\":\"Gate\",\"name_source\":\"user\"}\n"
            "*/\n"
            "| y_output");
  // The region begins at process, but the reference goes behind its last line, after end process.
  // The label supplies the identity reg, and the record is written in VHDL line comments.
  const source::Span process = region_at(kVhdl, "process", lexer::Language::vhdl);
  EXPECT_EQ(outcome(kVhdl, {named(process, "Clocked")}, lexer::Language::vhdl),
            "entity e is port (clk, a : in bit; y : out bit); end e;\n"
            "architecture r of e is\n"
            "begin\n"
            "  reg : process (clk) begin\n"
            "    if rising_edge(clk) then y <= a; end if;\n"
            "  end process; --&id=reg\n"
            "end r;\n"
            "-- @vorlen.data\n"
            "-- reg = block(_) with {\"name\":\"Clocked\",\"name_source\":\"user\"}\n"
            "-- @vorlen.enddata\n"
            "| reg");
}

// Both registers are described as z_register, which a stored record holds already.
TEST(RegionPrepare, TakenIdentitiesGetSuffixes) {
  const std::string text = kSv + "/* @vorlen.data\nz_register = block(1,2)\n*/\n";
  // The heads run up to the right-hand side because the two processes are alike until then.
  Edit first = edit_at(region_at(text, "always_ff @(posedge clk) z <= a"));
  Edit second = edit_at(region_at(text, "always_ff @(posedge clk) z <= b"));
  // Neither edit carries a name; asking for the line form is enough to be given an identity.
  first.annotation = second.annotation = AnnotationForm::line;
  auto result = run(text, {first, second});
  ASSERT_TRUE(result.ok()) << result.error();
  // z_register is taken by the stored record, and the second region must also avoid the identity
  // just given to the first, hence _2 and then _3.
  EXPECT_EQ(result.value().identities, (std::vector<std::string>{"z_register_2", "z_register_3"}));
}

TEST(RegionPrepare, AutomaticNamesAndHdlNames) {
  const source::Span process = region_at(kVhdl, "process", lexer::Language::vhdl);
  // The process label counts as a user-defined name, so an automatic one is refused until
  // explicit_ is set. The record then keeps ai as its source.
  Edit ai = named(process, "Clock stage", NameSource::ai);
  EXPECT_EQ(outcome(kVhdl, {ai}, lexer::Language::vhdl),
            "Automatic naming does not replace a user-defined region name.");
  ai.explicit_ = true;
  EXPECT_NE(outcome(kVhdl, {ai}, lexer::Language::vhdl)
                .find("reg = block(_) with {\"name\":\"Clock stage\",\"name_source\":\"ai\"}"),
            std::string::npos);
  // An automatic name may replace an automatic one.
  const source::Span assign = region_at(kSv, "assign");
  EXPECT_NE(outcome(kSv, {named(assign, "Gate", NameSource::ai)}).find("\"name_source\":\"ai\""),
            std::string::npos);
}

const std::string kStored =
    "module m(input logic a, b, output logic y);\n"
    "  assign y = a & b; //&id=r_and\n"
    "endmodule\n"
    "/* @vorlen.data\n"
    "r_and = block(_) with {\"name\":\"Old\",\"name_source\":\"user\"}\n"
    "*/\n";

TEST(RegionPrepare, StoredRecordsRewritten) {
  const source::Span assign = region_at(kStored, "assign");
  // Clearing happens first: the new name stays.
  Edit renamed = named(assign, "New");
  renamed.clear_name = true;
  // Has to agree with the name now stored, or the edit is refused as outdated.
  renamed.expected_name = "Old";
  EXPECT_EQ(outcome(kStored, {renamed}),
            "module m(input logic a, b, output logic y);\n"
            "  assign y = a & b; //&id=r_and\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "r_and = block(_) with {\"name\":\"New\",\"name_source\":\"user\"}\n"
            "*/\n"
            "| r_and");
  // Clearing removes name and name_source together, and with them the whole with clause. The
  // record and its reference stay, so the identity is unchanged.
  Edit cleared = edit_at(assign);
  cleared.clear_name = true;
  EXPECT_EQ(outcome(kStored, {cleared}),
            "module m(input logic a, b, output logic y);\n"
            "  assign y = a & b; //&id=r_and\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "r_and = block(_)\n"
            "*/\n"
            "| r_and");
  // The range form keeps its markers around the region.
  Edit range = edit_at(assign);
  // The line reference gives way to a begin and end pair, and the record notes the range form. The
  // edit carries no name and does not ask for clearing, so Old is left alone.
  range.annotation = AnnotationForm::range;
  EXPECT_EQ(outcome(kStored, {range}),
            "module m(input logic a, b, output logic y);\n"
            "  /* @vorlen.begin r_and region */\n"
            "  assign y = a & b;\n"
            "/* @vorlen.end r_and */\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "r_and = block(_) with {\"annotation\":\"range\",\"name\":\"Old\",\"name_source\":\"user\"}\n"
            "*/\n"
            "| r_and");
  // Nothing changes: no edit, but the identity.
  auto same = run(kStored, {named(assign, "Old")});
  ASSERT_TRUE(same.ok()) << same.error();
  // The stored name already is Old, so there is nothing to write; the caller still learns the
  // identity.
  EXPECT_TRUE(same.value().edits.empty());
  EXPECT_EQ(same.value().identities, std::vector<std::string>{"r_and"});
}

// Compaction renames a generated identity; the answer names the record as the text holds it.
TEST(RegionPrepare, GeneratedIdentitiesAnsweredRenamed) {
  const std::string generated = "0123456789abcdef0123456789abcdef";
  std::string text = kStored;
  // Both the reference and the record must change, or the reference would match no record and the
  // edit would be refused. The loop ends because the digits contain no r_and.
  for (std::size_t at; (at = text.find("r_and")) != std::string::npos;)
    text.replace(at, 5, generated);
  auto result = run(text, {named(region_at(text, "assign"), "New")});
  ASSERT_TRUE(result.ok()) << result.error();
  // Named after the region's entry in the named-object index.
  EXPECT_EQ(result.value().identities, std::vector<std::string>{"y_output"});
  // The reference in the text has to bear the same new identity as the answer, or the caller could
  // not find the record by it.
  EXPECT_NE(applied(text, result.value().edits).find("assign y = a & b; //&id=y_output\n"),
            std::string::npos);
}

TEST(RegionPrepare, CrLfTextsGetCrLf) {
  std::string text;
  for (const char c : kSv) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Edit range = named(region_at(text, "assign"), "Gate");
  range.annotation = AnnotationForm::range;
  const std::string out = outcome(text, {range});
  EXPECT_NE(out.find("/* @vorlen.begin y_output region */\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n/* @vorlen.end y_output */\r\n"), std::string::npos) << out;
  // Catches a bare line feed anywhere in the result. The index at - 1 is valid because the text
  // begins with module, not with a line break.
  for (std::size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1))
    EXPECT_EQ(out[at - 1], '\r') << at;
}

// Naming a region inside a module writes a marker in front of it; once compacted, the region's
// line keeps its indentation and its tokens, and compacting again changes nothing.
TEST(RegionPrepare, IndentedRegionsKeepTheirIndentation) {
  for (const std::string le : {"\n", "\r\n"}) {
    std::string text;
    for (const char c : kSv) text += c == '\n' ? le : std::string(1, c);
    for (const AnnotationForm form : {AnnotationForm::line, AnnotationForm::range}) {
      // Tells the four combinations apart: the last digit is 1 for LF and 2 for CR LF, and the
      // form adds tens.
      SCOPED_TRACE(le.size() + 10 * static_cast<int>(form));
      Edit edit = named(region_at(text, "assign"), "Gate");
      edit.annotation = form;
      auto result = run(text, {edit});
      ASSERT_TRUE(result.ok()) << result.error();
      const std::string out = applied(text, result.value().edits);
      // The line break is part of the search, so the match proves that exactly two spaces precede
      // the assignment.
      EXPECT_NE(out.find(le + "  assign y = a & b;"), std::string::npos) << out;
      // Compared without whitespace and comments, so the markers may differ while the HDL tokens
      // must not.
      const lexer::TokenList before = lexer::lex(text, lexer::Language::sv);
      const lexer::TokenList after = lexer::lex(out, lexer::Language::sv);
      EXPECT_TRUE(lexer::same_tokens(lexer::significant_tokens(before), lexer::significant_tokens(after)));
      // The compacted text is a fixed point: normalizing it again has to answer with no edits.
      auto again = data::compact::normalize(out, false, {});
      ASSERT_TRUE(again.ok()) << again.error();
      EXPECT_TRUE(again.value().empty()) << applied(out, again.value());
    }
  }
}

TEST(RegionPrepare, Refusals) {
  const source::Span assign = region_at(kSv, "assign");
  // The expected name differs from the region's present one, which is how a change made in the
  // meantime is noticed.
  Edit stale = named(assign, "Gate");
  stale.expected_name = "assign y";
  // The literal is split after the bytes of the en dash because a hexadecimal escape takes every
  // hex digit that follows: \x93 would otherwise swallow the 80. The same rule splits "a\xC2\x85"
  // from "b" below.
  const std::string two_dashes = "Use a readable region name of 1\xE2\x80\x93" "80 characters.";
  const std::string broken =
      "module m(input logic a, b, output logic y);\n  assign y = a & b; //&id=nowhere\nendmodule\n";
  struct Case {
    std::string text;
    std::vector<Edit> edits;
    std::string message;
  };
  // The shifted span starts one character into the assignment and so matches no region exactly. A
  // name of blanks is empty once trimmed, 81 letters are one too many, and the tab and U+0085 are
  // control characters inside a name. The 32 hexadecimal digits look generated, which is refused
  // from an automatic source.
  const std::vector<Case> cases = {
      {broken, {named(region_at(broken, "assign"), "Gate")},
       "Correct the layout notes before changing a region."},
      {kSv, {named(assign, "Gate"), named(assign, "Other")}, "A region cannot be named twice in one edit."},
      {kSv, {named({assign.start + 1, assign.end}, "Gate")}, "The HDL region changed. Select it again."},
      {kSv, {stale}, "The region name changed while its new name was being prepared."},
      {kSv, {named(assign, " \t ")}, two_dashes},
      {kSv, {named(assign, std::string(81, 'x'))}, two_dashes},
      {kSv, {named(assign, "a\tb")}, two_dashes},
      {kSv, {named(assign, "a\xC2\x85" "b")}, two_dashes},
      {kSv, {named(assign, "0123456789abcdef0123456789abcdef", NameSource::ai)}, two_dashes},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text, c.edits), c.message) << c.message;
  // 80 characters of two bytes each are readable; a user may choose a name that looks generated.
  std::string long_name;
  // Each character takes two bytes, 160 in all, so success shows that the limit of 80 counts
  // characters and not bytes.
  for (int i = 0; i < 80; ++i) long_name += "\xC3\xA9";
  EXPECT_TRUE(run(kSv, {named(assign, long_name)}).ok());
  EXPECT_TRUE(run(kSv, {named(assign, "0123456789abcdef0123456789abcdef")}).ok());
}

}  // namespace
}  // namespace hdl_engine::presentation::region
