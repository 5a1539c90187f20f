// Data records in comments: the scanner, insert, and the writers that put one record back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/identifiers/identifiers.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/named/comment.hpp"

namespace hdl_engine::presentation::data {
namespace {

using lexer::Language;

// Follows metadata records between HDL comments and tables. Source text is lexed, records()
// gathers the records found in its comments into a table keyed by identity, and the writers answer
// with a SourceEdit or comment text for changing one of them. Spans are half-open byte ranges of
// the lexed text, so an edit must be applied to the very text that was scanned. Most writer tests
// close the loop by scanning their output again, which shows that the result is still readable and
// not just equal to an expected string.
lexer::TokenList tokens_of(std::string text, Language language) {
  return lexer::lex(std::move(text), language);
}

// The token list ends with this call, so what the tests read from the table afterwards has to be
// held by the table itself.
Result<RecordTable> scan(const std::string& text, Language language) {
  const lexer::TokenList tokens = tokens_of(text, language);
  return records(tokens.tokens());
}

// Takes the parsed value without checking for failure, so pass it valid JSON only.
json::Value value(std::string_view text) { return json::parse(text).value(); }

// Works on its own copy, leaving the caller's text intact for later comparisons. The edit's span
// has to lie within that text.
std::string applied(std::string text, const SourceEdit& edit) {
  return text.replace(edit.span.start, edit.span.end - edit.span.start, edit.text);
}

std::string slice(const std::string& text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

TEST(MetadataComment, Bodies) {
  struct Case {
    const char* text;
    Language language;
    std::optional<std::string> body;
  };
  // The body comes without comment marks and without blanks at its ends, while breaks inside a
  // block stay. An empty comment still has a body, the empty string. An unclosed block and an
  // ordinary name have none, so callers must tell "empty" from "no comment".
  const std::vector<Case> cases = {
      {"-- @vorlen.data x \n", Language::vhdl, "@vorlen.data x"},
      {"//\t&id=a\n", Language::sv, "&id=a"},
      {"/* @vorlen.data\n a = block()\n*/", Language::sv, "@vorlen.data\n a = block()"},
      {"/**/", Language::sv, ""},
      {"/* open", Language::sv, std::nullopt},
      {"name", Language::sv, std::nullopt},
  };
  for (const Case& c : cases) {
    const lexer::TokenList tokens = tokens_of(c.text, c.language);
    ASSERT_FALSE(tokens.empty()) << c.text;
    const auto body = named::comment(tokens[0]);
    EXPECT_EQ(body ? std::optional<std::string>(std::string(*body)) : std::nullopt, c.body)
        << c.text;
  }
}

TEST(MetadataIdentity, Rule) {
  EXPECT_TRUE(identifiers::valid_identity("a"));
  EXPECT_TRUE(identifiers::valid_identity("Az09-._"));
  // Eighty bytes is the longest identity accepted; 81 is refused just below. The rule admits ASCII
  // letters, digits and a few marks, so the two bytes of a non-ASCII letter fail as well.
  EXPECT_TRUE(identifiers::valid_identity(std::string(80, 'x')));
  EXPECT_FALSE(identifiers::valid_identity(std::string(81, 'x')));
  EXPECT_FALSE(identifiers::valid_identity(""));
  EXPECT_FALSE(identifiers::valid_identity("a b"));
  EXPECT_FALSE(identifiers::valid_identity("a/b"));
  EXPECT_FALSE(identifiers::valid_identity("\xc3\xa9"));
}

TEST(MetadataScanner, JsonRecordOverDashComments) {
  const std::string text =
      "-- @vorlen.data {\"id\":\"a\",\n"
      "  -- \"target\":\"region\"}\n"
      "entity e is end;\n";
  Result<RecordTable> table = scan(text, Language::vhdl);
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table.value().size(), 1u);
  const StoredRecord& stored = table.value().at("a");
  EXPECT_EQ(stored.record, value(R"({"id":"a","target":"region"})"));
  EXPECT_EQ(stored.form, RecordForm::in_json(RecordForm::Comment::dashes));
  EXPECT_EQ(stored.span.start, 0u);
  // The span covers both dash comments, from the first marker to just after the closing brace. The
  // line break stays outside, so replacing the record does not join it to the entity line.
  EXPECT_EQ(stored.span.end, text.find("}\n") + 1);

  // "//" comments must hold the whole object.
  Result<RecordTable> slashes = scan(
      "// @vorlen.data {\"id\":\"a\",\n// \"target\":\"region\"}\nmodule m; endmodule\n",
      Language::sv);
  // Each "//" comment is parsed alone. The first holds {"id":"a", and is invalid JSON at once,
  // whereas a dash comment cut off at the same place goes on to the next comment and is reported
  // as incomplete if nothing closes it.
  ASSERT_FALSE(slashes);
  EXPECT_EQ(slashes.error(), "The trailing diagram metadata is invalid JSON.");
}

TEST(MetadataScanner, Failures) {
  struct Case {
    const char* text;
    Language language;
    const char* message;
  };
  const char* incomplete = "The trailing diagram metadata is incomplete.";
  // The messages separate similar cases. An object that is still open when HDL, another marker or
  // the end arrives is incomplete; one that closes but does not parse is invalid, as is an open
  // object in a block comment, which cannot continue elsewhere. A missing or non-text id lacks an
  // identity, while a text id that breaks the naming rule lacks a valid name. Identities must be
  // unique over the whole source, also between a JSON record and a compact entry.
  const std::vector<Case> cases = {
      // A JSON record interrupted by HDL, by a keyword comment, or by the end.
      {"-- @vorlen.data {\"id\":\"a\",\nentity\n-- \"b\":1}\n", Language::vhdl, incomplete},
      {"-- @vorlen.data {\"id\":\"a\",\n-- @vorlen.end a\n", Language::vhdl, incomplete},
      {"-- @vorlen.data {\"id\":\"a\",\n", Language::vhdl, incomplete},
      {"-- @vorlen.data {\"id\":\"a\" \"b\"}\n", Language::vhdl,
       "The trailing diagram metadata is invalid JSON."},
      {"/* @vorlen.data {\"id\":\"a\", */", Language::sv,
       "The trailing diagram metadata is invalid JSON."},
      {"-- @vorlen.data {\"target\":\"region\"}\n", Language::vhdl,
       "The trailing diagram metadata needs a valid identity."},
      {"-- @vorlen.data {\"id\":5}\n", Language::vhdl,
       "The trailing diagram metadata needs a valid identity."},
      {"-- @vorlen.data {\"id\":\"a b\"}\n", Language::vhdl,
       "The trailing diagram metadata needs a valid name."},
      {"-- @vorlen.data {\"id\":\"a\"}\n-- @vorlen.data {\"id\":\"a\"}\n", Language::vhdl,
       "More than one trailing metadata record uses the same identity."},
      {"-- @vorlen.data\n-- a = block(1)\n", Language::vhdl,
       "The compact diagram metadata needs an enddata marker."},
      {"-- @vorlen.data\n-- a = block(1)\nsignal s : bit;\n-- @vorlen.enddata\n", Language::vhdl,
       "The compact diagram metadata must not contain HDL."},
      {"/* @vorlen.data\n a = block(1)\n a = block(2)\n*/", Language::sv,
       "More than one trailing metadata record uses the same identity."},
      {"-- @vorlen.data {\"id\":\"a\"}\n-- @vorlen.data\n-- a = block(1)\n-- @vorlen.enddata\n",
       Language::vhdl, "More than one trailing metadata record uses the same identity."},
      // An entry in a "//" comment keeps its marker in its name.
      {"// @vorlen.data\n// a block\n// @vorlen.enddata\n", Language::sv,
       "The compact diagram metadata needs name = value entries."},
  };
  for (const Case& c : cases) {
    Result<RecordTable> table = scan(c.text, c.language);
    ASSERT_FALSE(table) << c.text;
    EXPECT_EQ(table.error(), c.message) << c.text;
  }
  // One byte over the identity limit. JSON records and compact entries must apply the same limit
  // and give the same message.
  const std::string long_name(81, 'n');
  // The last element is wrapped in std::string because a braced list in a range-for needs elements
  // of one type, and the first two are already strings.
  for (const std::string& text :
       {"-- @vorlen.data {\"id\":\"" + long_name + "\"}\n",
        "-- @vorlen.data\n-- " + long_name + " = block(1)\n-- @vorlen.enddata\n",
        std::string("-- @vorlen.data\n-- a b = block(1)\n-- @vorlen.enddata\n")}) {
    Result<RecordTable> table = scan(text, Language::vhdl);
    ASSERT_FALSE(table) << text;
    EXPECT_EQ(table.error(), "The trailing diagram metadata needs a valid name.") << text;
  }
}

TEST(MetadataScanner, SkipsWhatIsNoRecord) {
  // The keyword has to match as a whole word with the same case and the leading @. Near misses
  // such as dataX are passed over without an error, and so are a begin comment and an enddata
  // marker with no run open before it.
  for (const char* text : {"-- @vorlen.dataX {\"id\":\"a\"}\n", "-- @vorlen.datum\n",
                           "-- vorlen.data {\"id\":\"a\"}\n", "-- @vorlen.begin {\"id\":\"a\"}\n",
                           "-- @vorlen.enddata\n", "-- @Vorlen.data {}\n"}) {
    Result<RecordTable> table = scan(text, Language::vhdl);
    ASSERT_TRUE(table) << text << ": " << table.error();
    EXPECT_TRUE(table.value().empty()) << text;
  }
}

TEST(MetadataScanner, CompactRunsAndBlocks) {
  // One compact run with words after its marker and a blank line between entries, both of which
  // are allowed, followed by a JSON record. That record must come out as a separate one with its
  // own form.
  const std::string vhdl =
      "entity e is end;\n"
      "-- @vorlen.data ignored words\n"
      "--   b = block(1,2,3,4)\n"
      "\n"
      "-- a = {\"target\":\"x\"}\n"
      "-- @vorlen.enddata\n"
      "-- @vorlen.data {\"id\":\"c\"}\n";
  Result<RecordTable> table = scan(vhdl, Language::vhdl);
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table.value().size(), 3u);
  const std::size_t run_start = vhdl.find("-- @vorlen.data ignored");
  // 18 is the length of "-- @vorlen.enddata", so the run ends right after its closing marker and
  // before the line break.
  const std::size_t run_end = vhdl.find("-- @vorlen.enddata") + 18;
  for (const char* name : {"a", "b"}) {
    const StoredRecord& stored = table.value().at(name);
    // Both entries carry the span of the whole run. To change one entry, use form.span, since
    // replacing the record's span would also remove its neighbour.
    EXPECT_EQ(stored.span, (source::Span{run_start, run_end})) << name;
    ASSERT_TRUE(stored.form.compact());
  }
  EXPECT_EQ(slice(vhdl, table.value().at("b").form.span), "block(1,2,3,4)");
  EXPECT_EQ(slice(vhdl, table.value().at("a").form.span), "{\"target\":\"x\"}");
  EXPECT_EQ(table.value().at("c").form, RecordForm::in_json(RecordForm::Comment::dashes));

  const std::string sv = "module m; endmodule\n/* @vorlen.data\r\n  r = block(5)\r\n*/\n";
  Result<RecordTable> block = scan(sv, Language::sv);
  ASSERT_TRUE(block) << block.error();
  const StoredRecord& r = block.value().at("r");
  EXPECT_EQ(slice(sv, r.span), sv.substr(sv.find("/*"), sv.size() - 1 - sv.find("/*")));
  // With CR LF endings, the carriage return must not be counted into the entry's text.
  EXPECT_EQ(slice(sv, r.form.span), "block(5)");
}

TEST(MetadataScanner, TableInByteOrder) {
  Result<RecordTable> table =
      scan("/* @vorlen.data\nb = block()\nB = block()\na = block()\nA = block()\n_ = block()\n*/",
           Language::sv);
  ASSERT_TRUE(table) << table.error();
  std::vector<std::string> order;
  for (const auto& entry : table.value()) order.push_back(entry.first);
  // Byte order puts capitals first, then the underscore, then small letters (0x41, 0x5F, 0x61),
  // regardless of the order in the source. Code that walks the table gets this order.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "_", "a", "b"}));
}

TEST(MetadataWriters, EncodeEscapesCommentEnds) {
  const json::Value record = value(R"({"id":"a","note":"x*/y*/","z":[1,2.5]})");
  EXPECT_EQ(encode(record), R"({"id":"a","note":"x*\u002fy*\u002f","z":[1,2.5]})");
  // Written into a comment of either language, the record reads back unchanged.
  const std::vector<std::pair<std::string, Language>> sources = {
      {"/* @vorlen.data " + encode(record) + " */\nmodule m; endmodule\n", Language::sv},
      {"// @vorlen.data " + encode(record) + "\n", Language::sv},
      {"-- @vorlen.data " + encode(record) + "\n", Language::vhdl},
  };
  for (const auto& [text, language] : sources) {
    Result<RecordTable> table = scan(text, language);
    ASSERT_TRUE(table) << text << ": " << table.error();
    EXPECT_EQ(table.value().at("a").record, record) << text;
  }
}

TEST(MetadataWriters, RemoveReference) {
  struct Case {
    const char* text;
    Language language;
    const char* id;
    const char* replaced;
  };
  // Taking b out of " a , b , c" leaves the spacing of the other names alone. Removing the sole
  // name gives an empty text, which deletes the comment. In "&id=&id=a,b,a" the doubled prefix
  // shrinks to one and both copies of a go, leaving "//&id=b". A name that is not listed changes
  // nothing and is no error.
  const std::vector<Case> cases = {
      {"--&id= a , b , c \n", Language::vhdl, "b", "--&id= a , c"},
      {"--&id=a\n", Language::vhdl, "a", ""},
      {"/*&id=a,b*/", Language::sv, "a", "/*&id=b*/"},
      {"// &id=&id=a,b,a\n", Language::sv, "a", "//&id=b"},
      {"--&id=a,b\n", Language::vhdl, "z", "--&id=a,b"},
  };
  for (const Case& c : cases) {
    const lexer::TokenList tokens = tokens_of(c.text, c.language);
    const json::Value record = value(std::string("{\"id\":\"") + c.id + "\"}");
    Result<SourceEdit> edit = remove_reference(record, tokens[0].span, tokens.tokens());
    ASSERT_TRUE(edit) << c.text << ": " << edit.error();
    // The edit replaces the whole comment token, so its text has to bring the comment marks along.
    EXPECT_EQ(edit.value().span, tokens[0].span) << c.text;
    EXPECT_EQ(edit.value().text, c.replaced) << c.text;
  }
  // A span that matches no token, or a token that is no comment, is refused, not read.
  const lexer::TokenList tokens = tokens_of("signal s; --&id=a\n", Language::vhdl);
  const json::Value record = value(R"({"id":"a"})");
  // In this text "signal" is 0..6 and the comment begins at 10. The spans in turn cut across
  // tokens, name a token that is no comment, lie past the end, and start inside the comment while
  // ending far beyond it.
  for (const source::Span span : {source::Span{3, 9}, source::Span{0, 6}, source::Span{100, 120},
                                  source::Span{11, 500}}) {
    Result<SourceEdit> edit = remove_reference(record, span, tokens.tokens());
    ASSERT_FALSE(edit) << span.start;
    EXPECT_EQ(edit.error(),
              "Named diagram metadata is missing or no longer matches one HDL object. Its layout "
              "was not reassigned.");
  }
}

// A second object of the same HDL joins the reference; its record goes into a data comment.
TEST(MetadataWriters, AddReferenceAndDataComment) {
  struct Case {
    const char* text;
    Language language;
    const char* added;
  };
  // The new name goes last, before the closing mark of a block comment. Blanks around the existing
  // name are dropped here: "// &id= a " becomes "//&id=a,m".
  const Case cases[] = {
      {"--&id=a\n", Language::vhdl, "--&id=a,m"},
      {"/*&id=a,b*/", Language::sv, "/*&id=a,b,m*/"},
      {"// &id= a \n", Language::sv, "//&id=a,m"},
  };
  for (const Case& c : cases) {
    const lexer::TokenList tokens = tokens_of(c.text, c.language);
    Result<SourceEdit> edit = add_reference("m", tokens[0].span, tokens.tokens());
    ASSERT_TRUE(edit) << c.text << ": " << edit.error();
    EXPECT_EQ(edit.value().span, tokens[0].span) << c.text;
    EXPECT_EQ(edit.value().text, c.added) << c.text;
  }
  const lexer::TokenList tokens = tokens_of("signal s; --&id=a\n", Language::vhdl);
  EXPECT_FALSE(add_reference("m", source::Span{0, 6}, tokens.tokens()));

  const json::Value record = value(R"({"id":"m","target":"fsm","note":"*/"})");
  for (const Language language : {Language::sv, Language::vhdl}) {
    const std::string comment = data_comment(record, language == Language::vhdl);
    Result<RecordTable> table = scan(comment + "\n", language);
    ASSERT_TRUE(table) << comment << ": " << table.error();
    EXPECT_EQ(table.value().at("m").record, record) << comment;
  }
}

TEST(MetadataWriters, ReplacementOfCompactEntryKeepsItsName) {
  // The uneven blanks around the name, the trailing blanks and the single CR LF are deliberate:
  // the edit may touch only the right-hand side, so all of them have to reappear in the result, as
  // does entry b.
  const std::string text =
      "-- @vorlen.data\n--  a  =  block(1,2,3,4)  \r\n-- b = block(9)\n-- @vorlen.enddata\n";
  Result<RecordTable> table = scan(text, Language::vhdl);
  ASSERT_TRUE(table) << table.error();
  const json::Value next =
      value(R"({"id":"a","target":"region","views":{"structure":{"x":7,"y":8}}})");
  Result<SourceEdit> edit = replacement(table.value().at("a"), next, true);
  ASSERT_TRUE(edit) << edit.error();
  const std::string rewritten = applied(text, edit.value());
  EXPECT_EQ(rewritten,
            "-- @vorlen.data\n--  a  =  block(7,8)  \r\n-- b = block(9)\n-- @vorlen.enddata\n");
  Result<RecordTable> again = scan(rewritten, Language::vhdl);
  ASSERT_TRUE(again) << again.error();
  json::Value expected = next;
  // The new record has no version and the notation does not write one; reading it back adds
  // version 1.
  expected.set("version", 1);
  EXPECT_EQ(again.value().at("a").record, expected);
}

// A JSON data record rewritten stays a data comment of its own form; a begin header in its
// place would have no end.
TEST(MetadataWriters, ReplacementOfJsonDataRecordKeepsItsComment) {
  struct Case {
    std::string text;
    Language language;
    const char* comment_start;
  };
  // One row for each comment style, plus a record spread over two dash comments. That record's
  // span covers both comments, so a rewrite that replaced just the first would leave the rest of
  // the old object behind.
  const std::vector<Case> cases = {
      {"entity e is end;\n-- @vorlen.data {\"id\":\"a\",\"n\":1}\n", Language::vhdl,
       "-- @vorlen.data {"},
      {"entity e is end;\n-- @vorlen.data {\"id\":\"a\",\n--  \"n\":1}\n", Language::vhdl,
       "-- @vorlen.data {"},
      {"module m; endmodule\n// @vorlen.data {\"id\":\"a\",\"n\":1}\n", Language::sv,
       "// @vorlen.data {"},
      {"module m; endmodule\n/* @vorlen.data {\"id\":\"a\",\n \"n\":1} */\n", Language::sv,
       "/* @vorlen.data {"},
  };
  const json::Value next = value(R"({"id":"a","n":2,"note":"*/"})");
  for (const Case& c : cases) {
    Result<RecordTable> table = scan(c.text, c.language);
    ASSERT_TRUE(table) << c.text << ": " << table.error();
    const StoredRecord& stored = table.value().at("a");
    Result<SourceEdit> edit = replacement(stored, next, c.language == Language::vhdl);
    ASSERT_TRUE(edit) << edit.error();
    // Unlike a compact entry, a JSON record is replaced together with its comment marks, so the
    // edit covers the entire stored span.
    EXPECT_EQ(edit.value().span, stored.span);
    const std::string rewritten = applied(c.text, edit.value());
    EXPECT_EQ(rewritten.substr(stored.span.start, std::string(c.comment_start).size()),
              c.comment_start);
    Result<RecordTable> again = scan(rewritten, c.language);
    ASSERT_TRUE(again) << rewritten << ": " << again.error();
    // A single record means that no remainder of the old comment is read as a second one.
    ASSERT_EQ(again.value().size(), 1u) << rewritten;
    EXPECT_EQ(again.value().at("a").record, next) << rewritten;
    // An unchanged form lets the record be rewritten again in the same way.
    EXPECT_EQ(again.value().at("a").form, stored.form) << rewritten;
  }
}

TEST(MetadataWriters, ReplacementOfBeginComment) {
  // Built by hand without a source: replacement works from the stored form and span alone, and
  // 4..20 should simply come back in the edit. For a begin comment, the language flag chooses
  // between dashes and block marks, as the two calls below show.
  StoredRecord stored{RecordForm::in_json(RecordForm::Comment::begin), value(R"({"id":"a"})"),
                      {4, 20}};
  const json::Value next = value(R"({"id":"a","s":"*/"})");
  const SourceEdit vhdl = replacement(stored, next, true).value();
  EXPECT_EQ(vhdl.span, (source::Span{4, 20}));
  EXPECT_EQ(vhdl.text, R"(-- @vorlen.begin {"id":"a","s":"*\u002f"})");
  const SourceEdit sv = replacement(stored, next, false).value();
  EXPECT_EQ(sv.span, (source::Span{4, 20}));
  EXPECT_EQ(sv.text, R"(/* @vorlen.begin {"id":"a","s":"*\u002f"} */)");
  StoredRecord compact{RecordForm::in_compact({30, 40}), value(R"({"id":"a"})"), {0, 50}};
  Result<SourceEdit> refused = replacement(compact, json::Value(5), true);
  ASSERT_FALSE(refused);
  // The message is the one item() gives for a value that is no object, so a failed compact rewrite
  // reaches the caller as an error and yields no edit.
  EXPECT_EQ(refused.error(), "Layout entries must be objects.");
}

}  // namespace
}  // namespace hdl_engine::presentation::data
