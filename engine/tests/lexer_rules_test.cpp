// Tests of the token rules of both languages and of the JSON form of tokens and statistics.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::lexer {
namespace {

// Comparable copy of a token that leaves out its id and span, so a rule case states just kind and
// text. Ids and positions are checked by the tiling test instead.
struct Piece {
  Kind kind;
  std::string text;
  friend bool operator==(const Piece&, const Piece&) = default;
  // GoogleTest finds this by argument-dependent lookup when a comparison fails, so the message
  // shows kind names instead of raw bytes. The text is written unescaped.
  friend void PrintTo(const Piece& piece, std::ostream* out) {
    *out << kind_name(piece.kind) << " \"" << piece.text << "\"";
  }
};

// Copies the token texts into strings of their own, so the result does not depend on the token
// list staying alive. Spaces and comments are kept, which lets a case notice dropped characters.
std::vector<Piece> pieces(const TokenList& tokens) {
  std::vector<Piece> out;
  for (const Token& token : tokens) out.push_back({token.kind, std::string(token.text())});
  return out;
}

constexpr Language kSv = Language::sv;
constexpr Language kVhdl = Language::vhdl;
// The short aliases keep the case table readable. A lone underscore is a legal name here because
// it sits inside a namespace; at global scope it would be reserved.
constexpr Kind W = Kind::word, N = Kind::number, S = Kind::string, C = Kind::comment,
               _ = Kind::space, O = Kind::op, D = Kind::directive, E = Kind::error;

struct RuleCase {
  const char* name;
  Language language;
  std::string text;
  std::vector<Piece> expected;
};

// Several rows give similar text to both languages to pin where they differ: `16#FF#` is one
// number in VHDL but four tokens in SystemVerilog, and two dashes open a comment in VHDL but are
// two operators in SystemVerilog.
TEST(LexerRules, TokensOfEachRule) {
  const RuleCase cases[] = {
      {"empty text", kSv, "", {}},
      {"based literals", kSv, "assign q = 8'hFF + 'b1;",
       {{W, "assign"}, {_, " "}, {W, "q"}, {_, " "}, {O, "="}, {_, " "}, {N, "8'hFF"}, {_, " "},
        {O, "+"}, {_, " "}, {N, "'b1"}, {O, ";"}}},
      {"shift then assign", kSv, "x <<<= y", {{W, "x"}, {_, " "}, {O, "<<<"}, {O, "="}, {_, " "}, {W, "y"}}},
      {"arrow", kSv, "a => b", {{W, "a"}, {_, " "}, {O, "=>"}, {_, " "}, {W, "b"}}},
      {"less or equal", kSv, "c<=d", {{W, "c"}, {O, "<="}, {W, "d"}}},
      {"all listed operators", kSv, "<<< >>> === !== <= >= == != && || << >> => := /= ** :: +: -: ~^ ^~",
       {{O, "<<<"}, {_, " "}, {O, ">>>"}, {_, " "}, {O, "==="}, {_, " "}, {O, "!=="}, {_, " "},
        {O, "<="},  {_, " "}, {O, ">="},  {_, " "}, {O, "=="},  {_, " "}, {O, "!="},  {_, " "},
        {O, "&&"},  {_, " "}, {O, "||"},  {_, " "}, {O, "<<"},  {_, " "}, {O, ">>"},  {_, " "},
        {O, "=>"},  {_, " "}, {O, ":="},  {_, " "}, {O, "/="},  {_, " "}, {O, "**"},  {_, " "},
        {O, "::"},  {_, " "}, {O, "+:"},  {_, " "}, {O, "-:"},  {_, " "}, {O, "~^"},  {_, " "},
        {O, "^~"}}},
      {"unlisted pairs are single characters", kSv, "->++##'{",
       {{O, "-"}, {O, ">"}, {O, "+"}, {O, "+"}, {O, "#"}, {O, "#"}, {O, "'"}, {O, "{"}}},
      {"vhdl character literal", kVhdl, "x <= '0';",
       {{W, "x"}, {_, " "}, {O, "<="}, {_, " "}, {N, "'0'"}, {O, ";"}}},
      {"vhdl attribute tick", kVhdl, "clk'event", {{W, "clk"}, {O, "'"}, {W, "event"}}},
      {"vhdl literals of quotes, blanks and wide characters", kVhdl, "''' ' ' '\xC3\xA9'",
       {{N, "'''"}, {_, " "}, {N, "' '"}, {_, " "}, {N, "'\xC3\xA9'"}}},
      {"vhdl based literal", kVhdl, "16#FF#", {{N, "16#FF#"}}},
      {"hash is no number part in sv", kSv, "16#FF#", {{N, "16"}, {O, "#"}, {W, "FF"}, {O, "#"}}},
      {"bit string", kVhdl, "X\"0F\"", {{W, "X"}, {S, "\"0F\""}}},
      {"numbers take letters but no point", kSv, "10ns 1.5 4'b10?1",
       {{N, "10ns"}, {_, " "}, {N, "1"}, {O, "."}, {N, "5"}, {_, " "}, {N, "4'b10?1"}}},
      {"vhdl doubled quote", kVhdl, "\"a\"\"b\" c", {{S, "\"a\"\"b\""}, {_, " "}, {W, "c"}}},
      {"vhdl string ending the text", kVhdl, "\"ab\"", {{S, "\"ab\""}}},
      {"vhdl doubled quote at the end", kVhdl, "\"ab\"\"", {{E, "\"ab\"\""}}},
      {"sv escaped quote", kSv, "\"a\\\"b\" c", {{S, "\"a\\\"b\""}, {_, " "}, {W, "c"}}},
      {"sv string over a line break", kSv, "\"a\nb\"", {{S, "\"a\nb\""}}},
      {"sv unterminated string", kSv, "\"ab\\\"", {{E, "\"ab\\\""}}},
      {"sv open block comment", kSv, "/* open", {{E, "/* open"}}},
      {"vhdl open block comment", kVhdl, "/* open", {{E, "/* open"}}},
      {"vhdl block comment over lines", kVhdl, "a /* b -- c\nend */ d",
       {{W, "a"}, {_, " "}, {C, "/* b -- c\nend */"}, {_, " "}, {W, "d"}}},
      {"vhdl line comment holds a block opening", kVhdl, "-- a /* b\nc",
       {{C, "-- a /* b"}, {_, "\n"}, {W, "c"}}},
      {"vhdl division before a product", kVhdl, "a / *", {{W, "a"}, {_, " "}, {O, "/"}, {_, " "}, {O, "*"}}},
      {"block comment closes after its opening", kSv, "/*/ x */y", {{C, "/*/ x */"}, {W, "y"}}},
      {"sv line comment", kSv, "a// c\r\nb", {{W, "a"}, {C, "// c"}, {_, "\r\n"}, {W, "b"}}},
      {"no line comment of dashes in sv", kSv, "--x", {{O, "-"}, {O, "-"}, {W, "x"}}},
      {"vhdl line comment", kVhdl, "a -- c\nb -:",
       {{W, "a"}, {_, " "}, {C, "-- c"}, {_, "\n"}, {W, "b"}, {_, " "}, {O, "-:"}}},
      {"directive", kSv, "`define W 8",
       {{D, "`define"}, {_, " "}, {W, "W"}, {_, " "}, {N, "8"}}},
      {"lone backtick", kSv, "` x", {{D, "`"}, {_, " "}, {W, "x"}}},
      {"no directive in vhdl", kVhdl, "`define", {{O, "`"}, {W, "define"}}},
      {"sv escaped identifier", kSv, "\\bus[0]+\xC2\xA0x", {{W, "\\bus[0]+"}, {_, "\xC2\xA0"}, {W, "x"}}},
      {"vhdl empty extended identifier", kVhdl, "\\\\ ", {{E, "\\\\"}, {_, " "}}},
      {"vhdl extended identifier", kVhdl, "\\ab\\", {{W, "\\ab\\"}}},
      {"vhdl doubled backslash inside", kVhdl, "\\a\\\\b\\ ", {{W, "\\a\\\\b\\"}, {_, " "}}},
      {"vhdl unterminated extended identifier", kVhdl, "\\ab", {{E, "\\ab"}}},
      {"vhdl control character ends an extended identifier", kVhdl, "\\a\x01z\\",
       {{E, "\\a"}, {O, "\x01"}, {W, "z"}, {E, "\\"}}},
      {"unicode words, digits and blanks", kVhdl,
       "Stra\xC3\x9F" "e x\xC2\xB2 \xC2\xB2\xE3\x80\x80$y _z",
       {{W, "Stra\xC3\x9F" "e"}, {_, " "}, {W, "x\xC2\xB2"}, {_, " "}, {O, "\xC2\xB2"},
        {_, "\xE3\x80\x80"}, {W, "$y"}, {_, " "}, {W, "_z"}}},
      {"stray bytes are single operators", kSv, "a\xFF\xC3", {{W, "a"}, {O, "\xFF"}, {O, "\xC3"}}},
  };
  for (const RuleCase& c : cases) {
    // The rows share one assertion, so without the name a failure would not tell which rule broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces(lex(c.text, c.language)), c.expected);
  }
}

// The result is a byte offset just past the run, not a length. From 1 in "`ifdef_1 x" seven
// characters match, giving 8; the two-byte characters in the fourth case bring the end to 1 + 2 +
// 2 = 5. A start at the end of the text, or on a character that does not match such as `$`,
// returns the start unchanged.
TEST(LexerRules, TakeWhileStopsAtTheFirstNonIdentifierCharacter) {
  struct Case {
    std::string text;
    std::uint64_t from;
    std::uint64_t end;
  };
  const Case cases[] = {
      {"`ifdef_1 x", 1, 8}, {"`$x", 1, 1}, {"`", 1, 1}, {"a\xC3\xA9\xC2\xB2-", 0, 5}, {"ab", 0, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(take_while(c.text, c.from), c.end) << c.text;
}

// Walks the tokens with a running offset: a gap or an overlap makes a start differ from the
// previous end.
TEST(LexerRules, TokensTileTheTextWithIdsFromOne) {
  // The test holds on to the shared text so that it can compare token addresses with the buffer
  // itself.
  auto text = std::make_shared<const std::string>("module m; // x\nendmodule");
  const TokenList tokens = lex(text, kSv);
  ASSERT_EQ(tokens.size(), 8u);
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Ids count from one while the index counts from zero.
    EXPECT_EQ(tokens[i].id, i + 1);
    EXPECT_EQ(tokens[i].span.start, at);
    // Compares pointers, not characters: tokens must refer to the caller's buffer, and a lexer
    // that copied the text would fail here.
    EXPECT_EQ(tokens[i].data, text->data() + at);
    at = tokens[i].span.end;
  }
  // The loop alone would accept text left over after the last token; this closes the tiling at the
  // end.
  EXPECT_EQ(at, text->size());
}

TEST(LexerRules, JsonForms) {
  // The string is a temporary that is gone before the next statement reads the tokens, so this
  // also relies on the token list keeping its text alive.
  const TokenList tokens = lex(std::string("x \"a\\b\""), kSv);
  EXPECT_EQ(json::to_string(tokens.to_value()),
            R"([{"id":1,"kind":"word","span":{"end":1,"start":0},"text":"x"},)"
            R"({"id":2,"kind":"space","span":{"end":2,"start":1},"text":" "},)"
            R"({"id":3,"kind":"string","span":{"end":7,"start":2},"text":"\"a\\b\""}])");
  // Three different numbers are used so that two swapped counters would show up in the output.
  EXPECT_EQ(json::to_string(LexStats{1, 3, 4}.to_value()), R"({"reused":3,"scanned":1,"total":4})");
  // The order must follow the numeric values of Kind, because the loop casts 0 to 7 back to the
  // enumeration. Inserting or moving an enumerator means changing this list too.
  const char* names[] = {"word", "number", "string", "comment", "space", "operator", "directive", "error"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(kind_name(static_cast<Kind>(k)), names[k]);
}

}  // namespace
}  // namespace hdl_engine::lexer
