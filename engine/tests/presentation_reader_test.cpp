// The metadata reader: blocks, references, their diagnostics and orders, and record rewrites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::presentation {
namespace {

using lexer::Language;

// The reader's messages are compared whole, so a change of wording in the reader has to be
// repeated here.
constexpr const char* kHeader = "Diagram metadata has an invalid or unsupported header.";
constexpr const char* kBoundaries = "Diagram metadata boundaries do not match.";
constexpr const char* kUnmatched = "Diagram metadata has an unmatched beginning.";
constexpr const char* kNoEnd = "Diagram metadata has no matching end.";
constexpr const char* kNoHdl =
    "Diagram metadata no longer surrounds HDL. Its layout was not attached to another object.";
constexpr const char* kUnbound =
    "Named diagram metadata is missing or no longer matches one HDL object. Its layout was not "
    "reassigned.";
constexpr const char* kRepeated =
    "Diagram metadata repeats an object identity. Give each occurrence its own identity.";

// A span is half open, so {0, 6} on "entity e" gives "entity". A start past the end of the text
// makes substr throw.
std::string slice(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

// Each diagnostic as "message @ text under its span"; each annotation as "id: target text".
struct Read {
  std::vector<std::string> annotations;
  std::vector<std::string> diagnostics;
};

// Cuts targets and spans out of the same text that was lexed, so the tests compare readable
// strings instead of offsets. Both lists keep the reader's order, and the vector comparisons in
// the tests check it.
Read read(const std::string& text, Language language) {
  const lexer::TokenList tokens = lexer::lex(text, language);
  const Metadata metadata = annotations_with_spans(tokens.tokens());
  Read out;
  for (const Annotation& a : metadata.annotations)
    out.annotations.push_back(std::string(a.identity()) + ": " + slice(text, a.target));
  for (const model::Diagnostic& d : metadata.diagnostics) {
    // Checked here so that each test going through read() covers it.
    EXPECT_EQ(d.severity, d.code == "LAYOUT_DATA" ? "error" : "warning");
    out.diagnostics.push_back(d.message + " @ " + slice(text, d.span));
  }
  return out;
}

// The id goes in unescaped, and extra lands just before the closing brace, so it has to bring its
// own leading comma to keep the JSON valid.
std::string header(const std::string& id, const std::string& extra = "") {
  return R"({"version":1,"id":")" + id + R"(","target":"region","views":{})" + extra + "}";
}

TEST(MetadataReader, BlocksAndTheirDiagnostics) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> annotations;
    std::vector<std::string> diagnostics;
  };
  const std::string begin_a = "/* @vorlen.begin " + header("a") + " */";
  const std::string begin_b = "/* @vorlen.begin " + header("b") + " */";
  // This header and the next two each differ from begin_a in one member. 1.0 equals 1 as a number
  // but is still refused, so the version check looks at more than the numeric value.
  const std::string v2 = R"(/* @vorlen.begin {"version":2,"id":"a","target":"region","views":{}} */)";
  const std::string v10 = R"(/* @vorlen.begin {"version":1.0,"id":"a","target":"region","views":{}} */)";
  const std::string view = R"(/* @vorlen.begin {"version":1,"id":"a","target":"region","view":{}} */)";
  // A refused header leaves its end without a partner, so those rows expect two diagnostics. A
  // repeated identity drops every block that bears it, even when one of them is unclosed. Targets
  // run from the first to the last HDL token between the markers: the outer nested block includes
  // the inner begin comment but stops before the inner end. After a mismatched end, each begin
  // still open is reported in source order. Keywords with nothing after them give neither
  // annotation nor warning.
  const Case cases[] = {
      {"no comments", "module m; assign y = a; endmodule\n", {}, {}},
      {"a plain block", "module m;\n" + begin_a + "\nassign y = a;\n/* @vorlen.end a */\nendmodule\n",
       {"a: assign y = a;"}, {}},
      {"version 2", "module m;\n" + v2 + "\nassign y = a;\n/* @vorlen.end a */\nendmodule\n", {},
       {std::string(kHeader) + " @ " + v2, std::string(kBoundaries) + " @ /* @vorlen.end a */"}},
      {"version 1.0", "module m;\n" + v10 + "\nassign y = a;\n/* @vorlen.end a */\nendmodule\n", {},
       {std::string(kHeader) + " @ " + v10, std::string(kBoundaries) + " @ /* @vorlen.end a */"}},
      {"a view member in place of views", "module m;\n" + view + "\nassign y = a;\n/* @vorlen.end a */\nendmodule\n", {},
       {std::string(kHeader) + " @ " + view, std::string(kBoundaries) + " @ /* @vorlen.end a */"}},
      {"word header with its record",
       "module m;\n/* @vorlen.begin layout_a */\nassign y = a;\n/* @vorlen.end layout_a */\n"
       "endmodule\n/* @vorlen.data {\"version\":1,\"id\":\"layout_a\",\"target\":\"region\",\"views\":{}} */\n",
       {"layout_a: assign y = a;"}, {}},
      {"word header without a record",
       "module m;\n/* @vorlen.begin layout_a */\nassign y = a;\n/* @vorlen.end layout_a */\nendmodule\n", {},
       {std::string(kHeader) + " @ /* @vorlen.begin layout_a */",
        std::string(kBoundaries) + " @ /* @vorlen.end layout_a */"}},
      {"two closed blocks, one identity",
       "module m;\n" + begin_a + "\nassign y = a;\n/* @vorlen.end a */\n" + begin_a +
           "\nassign z = a;\n/* @vorlen.end a */\nendmodule\n",
       {},
       {std::string(kRepeated) + " @ " + begin_a, std::string(kRepeated) + " @ " + begin_a}},
      {"an unclosed begin sharing a closed block's identity",
       "module m;\n" + begin_a + "\nassign y = a;\n/* @vorlen.end a */\n" + begin_a +
           "\nassign z = a;\nendmodule\n",
       {},
       {std::string(kNoEnd) + " @ " + begin_a, std::string(kRepeated) + " @ " + begin_a}},
      {"nested blocks, inner first",
       "module m;\n" + begin_a + "\nassign y = a;\n" + begin_b +
           "\nassign z = a;\n/* @vorlen.end b */\n/* @vorlen.end a */\nendmodule\n",
       {"b: assign z = a;", "a: assign y = a;\n" + begin_b + "\nassign z = a;"}, {}},
      {"a block around comments only",
       "module m;\n" + begin_a + "\n// gone\n/* @vorlen.end a */\nendmodule\n", {},
       {std::string(kNoHdl) + " @ " + begin_a}},
      {"a mismatched end",
       "module m;\n" + begin_a + "\n" + begin_b + "\nassign y = a;\n/* @vorlen.end c */\nendmodule\n",
       {},
       {std::string(kBoundaries) + " @ /* @vorlen.end c */", std::string(kUnmatched) + " @ " + begin_a,
        std::string(kUnmatched) + " @ " + begin_b}},
      {"keywords without anything after them",
       "module m;\n/* @vorlen.begin */\nassign y = a;\n/* @vorlen.end */\nendmodule\n", {}, {}},
  };
  for (const Case& c : cases) {
    const Read got = read(c.text, Language::sv);
    EXPECT_EQ(got.annotations, c.annotations) << c.name;
    EXPECT_EQ(got.diagnostics, c.diagnostics) << c.name;
  }
}

TEST(MetadataReader, UnreadableDataRecords) {
  // The record's JSON stops after the colon. The slice expected below is the newline behind the
  // comment: the lexer keeps whitespace as tokens, and the error is placed on the last token, not
  // on the record.
  const std::string text = "module m; endmodule\n/* @vorlen.data {\"id\": */\n";
  const Read got = read(text, Language::sv);
  EXPECT_EQ(got.diagnostics,
            std::vector<std::string>{"The trailing diagram metadata is invalid JSON. @ \n"});
  // Having no tokens at all is valid input and yields empty metadata without a diagnostic.
  const Metadata none = annotations_with_spans({});
  EXPECT_TRUE(none.annotations.empty());
  EXPECT_TRUE(none.diagnostics.empty());
  // Without tokens the error has nowhere else to stand.
  const std::vector<lexer::Token> empty;
  // No newline follows the comment here, so the span is checked against back() directly.
  lexer::TokenList broken = lexer::lex(std::string("/* @vorlen.data {\"id\": */"), Language::sv);
  const Metadata at_last = annotations_with_spans(broken.tokens());
  ASSERT_EQ(at_last.diagnostics.size(), 1u);
  EXPECT_EQ(at_last.diagnostics[0].code, "LAYOUT_DATA");
  EXPECT_EQ(at_last.diagnostics[0].span, broken.tokens().back().span);
}

// The record of x expects s_old beside s_b, but its line declares s_new and s_b. The records of y
// and z match c and d by name, and gone has no record.
const std::string kVhdl =
    "entity e is\n"
    "  port (clk : in bit);\n"
    "end entity;\n"
    "architecture rtl of e is\n"
    "  signal s_new, s_b : bit; --&id=x\n"
    "  signal c, d : bit; --&id=y, gone, z\n"
    "begin\n"
    "end architecture;\n"
    "-- @vorlen.data\n"
    "-- x = signal(1, 2) with {\"bind\":{\"name\":\"s_old\",\"peers\":[\"s_old\",\"s_b\"]}}\n"
    "-- y = signal(1, 2) with {\"bind\":{\"name\":\"c\",\"peers\":[\"c\",\"d\"]}}\n"
    "-- z = signal(1, 2) with {\"bind\":{\"name\":\"d\",\"peers\":[\"c\",\"d\"]}}\n"
    "-- @vorlen.enddata\n";

TEST(MetadataReader, ReferencesBindByNameOrByElimination) {
  // s_b is among x's peers and still present, so the one name left on the line, s_new, takes the
  // place of s_old. The unresolved gone does not hold back its neighbours: y and z still bind, and
  // a single warning covers the whole comment.
  const Read got = read(kVhdl, Language::vhdl);
  EXPECT_EQ(got.annotations, (std::vector<std::string>{"x: s_new", "y: c", "z: d"}));
  EXPECT_EQ(got.diagnostics,
            std::vector<std::string>{std::string(kUnbound) + " @ --&id=y, gone, z"});
}

TEST(MetadataReader, BlockCommentReferencesBindToTheObjectJustBefore) {
  // These records carry no bind data, so position decides. sa2 stands in front of logic c, yet the
  // reader looks back and not forward, which is why c receives nothing.
  const std::string text =
      "module m;\n"
      "  logic a /*&id=sa*/, b /*&id=sb*/;\n"
      "  /*&id=sa2*/ logic c;\n"
      "endmodule\n"
      "/* @vorlen.data\n"
      "sa = signal(1, 2)\n"
      "sb = signal(3, 4)\n"
      "sa2 = signal(5, 6)\n"
      "*/\n";
  const Read got = read(text, Language::sv);
  EXPECT_EQ(got.annotations, (std::vector<std::string>{"sa: a", "sb: b"}));
  // The object before the third comment is b, already taken by its own reference.
  EXPECT_EQ(got.diagnostics.size(), 1u);
}

TEST(MetadataReader, KnownBindingsAndTheDocumentsOwnOutline) {
  const lexer::TokenList tokens = lexer::lex(kVhdl, Language::vhdl);
  // The span {0, 6} covers the word entity, which is not what x binds to by itself. Finding it in
  // the result shows that a supplied binding wins over the search by name and elimination.
  KnownBindings known{{"gone", {0, 6}}, {"x", {0, 6}}};
  const Metadata with = annotations_with_spans(tokens.tokens(), &known);
  ASSERT_EQ(with.annotations.size(), 3u);
  EXPECT_EQ(with.annotations[0].target, (source::Span{0, 6}));
  // A record that does not exist still warns, binding or not.
  EXPECT_EQ(with.diagnostics.size(), 1u);

  syntax::RegionCache cache;
  const model::SyntaxGraph& parsed = syntax::parse(tokens, Language::vhdl, cache);
  // Read without a syntax graph, as the yardstick: handing over the graph parsed from the same
  // tokens must leave the whole result equal.
  const Metadata fresh = annotations_with_spans(tokens.tokens());
  EXPECT_EQ(annotations_with_spans(tokens.tokens(), nullptr, {&parsed, Language::vhdl}), fresh);
}

// The reader indexes only the kinds its references name: each such index answers as the full
// one does for its kinds.
TEST(MetadataReader, IndexesOfSomeKinds) {
  const lexer::TokenList tokens = lexer::lex(kVhdl, Language::vhdl);
  const named::Index full = named::Index::build(tokens.tokens(), true);
  // Each value is a mask of kinds. Joining two with | promotes to int, and the cast brings it back
  // so that the list has a single element type.
  for (const std::uint8_t kinds : {named::kind_bits::signal, named::kind_bits::state,
                                   std::uint8_t(named::kind_bits::region | named::kind_bits::fsm),
                                   named::kind_bits::transition, named::kind_bits::module}) {
    // Filtering the full index keeps its order, so a partial build has to agree in order as well
    // as in content.
    std::vector<named::Entry> expected;
    for (const named::Entry& entry : full.entries())
      if (named::kind_bits::of(entry.kind) & kinds) expected.push_back(entry);
    // int() makes the failure message show a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(named::Index::build(tokens.tokens(), true, kinds).entries(), expected) << int(kinds);
  }
}

TEST(MetadataReader, AnnotationsCarryTheirFormAndRewriteWhereTheRecordLives) {
  // A record can live in three places: sa in the compact block, sb in a JSON comment of its own,
  // blk in its begin marker. The annotations come back in the order of the references, sa before
  // sb, although sb's record stands first.
  const std::string text =
      "module m;\n"
      "  logic a; //&id=sa\n"
      "  logic b; //&id=sb\n"
      "/* @vorlen.begin " + header("blk") + " */\n"
      "assign y = a;\n"
      "/* @vorlen.end blk */\n"
      "endmodule\n"
      "// @vorlen.data {\"id\":\"sb\",\"target\":\"signal\",\"version\":1}\n"
      "/* @vorlen.data\n"
      "sa = signal(1, 2)\n"
      "*/\n";
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  const std::vector<Annotation> found = annotations(tokens.tokens());
  ASSERT_EQ(found.size(), 3u);
  // Differs from sb's record in the version alone, so its rewrite shows up as 1 turning into 2.
  // For the other two annotations the checks look at the span or the form, not at these values.
  const json::Value value = json::parse(R"({"id":"sb","target":"signal","version":2})").value();
  // A compact entry: its right-hand side.
  auto compact = data::replacement(found[0], value, false);
  ASSERT_TRUE(compact.ok());
  // The span leaves out "sa = ", so a replacement does not touch the identity.
  EXPECT_EQ(slice(text, compact.value().span), "signal(1, 2)");
  // A JSON data record: its own comment, in its own form.
  auto json = data::replacement(found[1], value, false);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(slice(text, json.value().span),
            "// @vorlen.data {\"id\":\"sb\",\"target\":\"signal\",\"version\":1}");
  EXPECT_EQ(json.value().text, "// @vorlen.data {\"id\":\"sb\",\"target\":\"signal\",\"version\":2}");
  // A block's header: its begin comment.
  auto block = data::replacement(found[2], value, false);
  ASSERT_TRUE(block.ok());
  // The replaced span covers the begin marker alone; the HDL and the end marker stay outside it.
  EXPECT_EQ(slice(text, block.value().span), "/* @vorlen.begin " + header("blk") + " */");
  EXPECT_TRUE(block.value().text.starts_with("/* @vorlen.begin {"));
  EXPECT_TRUE(identity_in_use(found, "blk"));
  EXPECT_FALSE(identity_in_use(found, "nope"));
}

TEST(MetadataReader, SignificantTokens) {
  // Whitespace and comments fall away, and the remaining a and b are joined without a separator.
  // The last check calls the function with plain tokens instead of the list.
  const lexer::TokenList tokens = lexer::lex(std::string("a /* c */ b // d\n"), Language::sv);
  std::string joined;
  for (const lexer::Token& token : lexer::significant_tokens(tokens)) joined += token.text();
  EXPECT_EQ(joined, "ab");
  EXPECT_EQ(lexer::significant_tokens(tokens.tokens()).size(), 2u);
}

}  // namespace
}  // namespace hdl_engine::presentation
