// Tests of name comparison and keys, token matching, the reserved-word table and new-name checks.
#include "engine/identifiers/identifiers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/identifiers/keywords.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::lexer {
namespace {

constexpr Language kSv = Language::sv;
constexpr Language kVhdl = Language::vhdl;

TEST(IdentifierNames, SameIdentifier) {
  struct Case {
    std::string a, b;
    Language language;
    bool same;
  };
  // Folding goes character by character: both forms of small sigma match the capital one, but the
  // sharp s does not widen to SS, so Straße and STRASSE stay apart. The literals are split after a
  // hex escape because a following b, B or e would otherwise be read as more hex digits.
  const Case cases[] = {
      {"Count", "COUNT", kVhdl, true},
      {"Count", "COUNT", kSv, false},
      {"\\Count\\", "\\COUNT\\", kVhdl, false},
      {"\\count\\", "count", kVhdl, false},
      {"ab", "abc", kVhdl, false},
      {"\xC3\x84"
       "b",
       "\xC3\xA4"
       "B",
       kVhdl, true},                                                          // ÄB, äB
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", kVhdl, true},  // ΣΑΣ, σας
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", kVhdl, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_identifier(c.a, c.b, c.language), c.same) << c.a << " / " << c.b;
}

// Both key functions run on the same text to show where they part. identifier_key folds VHDL text
// as a whole and keeps the white space around it; expression_key trims in both languages and, for
// VHDL, folds only the words. So 12E3 gives 12e3 from the first and 12E3 from the second.
TEST(IdentifierNames, Keys) {
  struct Case {
    std::string text;
    Language language;
    std::string identifier, expression;
  };
  const Case cases[] = {
      {"Stra\xC3\x9F"
       "E",
       kVhdl,
       "stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},
      {"\\Ext\\", kVhdl, "\\Ext\\", "\\Ext\\"},
      {"Foo", kSv, "Foo", "Foo"},
      {"", kVhdl, "", ""},
      {" A + B ", kSv, " A + B ", "A + B"},
      {" A + B ", kVhdl, " a + b ", "a + b"},
      // Only words change: strings, comments and extended identifiers keep their case.
      {"\xE3\x80\x80X\"0F\" + \\B\\ -- Note\n", kVhdl, "\xE3\x80\x80x\"0f\" + \\b\\ -- note\n",
       "x\"0F\" + \\B\\ -- Note"},
      // ASCII words beside a word with a letter beyond ASCII, and a based literal's digits.
      {"Next_State or \xC3\x84nd + 16#FF#", kVhdl, "next_state or \xC3\xA4nd + 16#ff#",
       "next_state or \xC3\xA4nd + 16#FF#"},
      // One plain name, and texts beside it that are no lone name: a number, a bit string,
      // a name with "$", an attribute.
      {" S_Idle2\t", kVhdl, " s_idle2\t", "s_idle2"},
      {"12E3", kVhdl, "12e3", "12E3"},
      {"X\"0F\"", kVhdl, "x\"0f\"", "x\"0F\""},
      {"A$B", kVhdl, "a$b", "a$b"},
      {"S'Event", kVhdl, "s'event", "s'event"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identifier_key(c.text, c.language), c.identifier) << c.text;
    EXPECT_EQ(expression_key(c.text, c.language), c.expression) << c.text;
  }
}

TEST(IdentifierNames, TrimWhiteSpace) {
  // Only the ends are trimmed, so the blank inside "a b" stays. The multi-byte rows use U+00A0,
  // U+3000 and U+2003, each of which has to go as a whole. The two bytes of é also start with a
  // lead byte beyond ASCII, yet they must survive.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"a + b", "a + b"},
      {" a\t", "a"},
      // White space beyond ASCII at either end, beside ASCII text.
      {"\xC2\xA0" "a b" "\xE3\x80\x80", "a b"},
      {"a\xC2\xA0", "a"},
      {"\xE2\x80\x83" "b", "b"},
      {"\xC3\xA9", "\xC3\xA9"},
      // Bytes that are not one whole character stay.
      {"a\xC3", "a\xC3"},
      {"\x80 ", "\x80"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(IdentifierNames, SingleWord) {
  struct Case {
    std::string text;
    Language language;
    bool single;
  };
  // White space and comments around the word do not count against it, and an extended identifier
  // is one word even with a blank inside. A number is no word, and neither is text that holds only
  // an unclosed comment.
  const Case cases[] = {
      {" foo /* c */ // d", kSv, true},
      {"-- c\n \\x y\\ -- d", kVhdl, true},
      {"", kSv, false},
      {"42", kSv, false},
      {"a b", kVhdl, false},
      {"a;", kSv, false},
      {"/* open", kSv, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_single_word(c.text, c.language), c.single) << c.text;
}

TEST(IdentifierNames, TokenMatching) {
  // The list keeps white space as tokens, so the indexes used below are 0 for Clk, 2 for the
  // string and 4 for the backtick, with blanks at 1 and 3.
  const TokenList vhdl = lex(std::string("Clk \"Ab\" `x"), kVhdl);
  const Token& word = vhdl[0];
  const Token& string = vhdl[2];
  EXPECT_TRUE(word.is("CLK", kVhdl));
  EXPECT_FALSE(word.is("CLK", kSv));
  EXPECT_EQ(word.key(kVhdl), "clk");
  EXPECT_FALSE(string.is("\"AB\"", kVhdl));
  EXPECT_EQ(string.key(kVhdl), "\"Ab\"");

  struct Case {
    std::string text;
    bool expands;
  };
  const Case cases[] = {
      {"`timescale", false}, {"`define", true}, {"`", true}, {"`Timescale", true}};
  // The blank before the 1 ends the directive's name, so token 0 is the directive alone. Names are
  // matched with their case: `timescale is known and needs no expansion, while `Timescale is
  // treated like a macro use.
  for (const Case& c : cases) {
    const TokenList sv = lex(c.text + " 1", kSv);
    EXPECT_EQ(sv[0].requires_binding_expansion(kSv), c.expands) << c.text;
  }
  EXPECT_FALSE(lex(std::string("timescale"), kSv)[0].requires_binding_expansion(kSv));
  EXPECT_FALSE(vhdl[4].requires_binding_expansion(kVhdl));  // a VHDL backtick is an operator
}

}  // namespace
}  // namespace hdl_engine::lexer

namespace hdl_engine::identifiers {
namespace {

using lexer::Language;

TEST(IdentifierKeywords, TableReadsAsShipped) {
  // The size of the text and the two word counts pin the table exactly; adding or removing a word
  // means changing these numbers with it.
  EXPECT_EQ(keyword_table_text().size(), 5209u);
  const Keywords& table = keywords();
  EXPECT_EQ(table.sv.size(), 248u);
  EXPECT_EQ(table.vhdl.size(), 113u);
  // adjacent_find with greater_equal stops at the first pair whose left word is not smaller than
  // its right one, so a duplicate fails as well as a wrong order.
  for (const auto* list : {&table.sv, &table.vhdl}) {
    // Lookups search the lists, so they must be strictly ascending.
    EXPECT_EQ(std::adjacent_find(list->begin(), list->end(), std::greater_equal<>()), list->end());
    // VHDL words are matched whatever their ASCII case, yet the list holds one spelling of each.
    // That spelling has to be the lower-case one.
    for (const std::string& word : *list)
      EXPECT_TRUE(std::none_of(word.begin(), word.end(), [](char b) {
        return b >= 'A' && b <= 'Z';
      })) << word;
  }
  // The same address on a second call shows that the table is one shared object and not built anew
  // for each caller.
  EXPECT_EQ(&keywords(), &table);
}

TEST(IdentifierKeywords, Reserved) {
  struct Case {
    std::string text;
    Language language;
    bool reserved;
  };
  const Case cases[] = {
      {"module", Language::sv, true},
      {"Module", Language::sv, false},
      {"accept_on", Language::sv, true},
      {"xor", Language::sv, true},
      {"modules", Language::sv, false},
      {"Signal", Language::vhdl, true},
      {"SIGNAL", Language::vhdl, true},
      {"xor", Language::vhdl, true},
      {"abs", Language::vhdl, true},
      {"module", Language::vhdl, false},
      {"\xC5\xBFignal", Language::vhdl, false},  // long s: only ASCII letters fold
  };
  for (const Case& c : cases) EXPECT_EQ(reserved(c.text, c.language), c.reserved) << c.text;
  // Every word of the table is found, VHDL's in capitals too, and a word one letter longer
  // than a reserved one is not.
  for (const std::string& word : keywords().sv) {
    EXPECT_TRUE(reserved(word, Language::sv)) << word;
    // This holds as long as no reserved word is another one with a q added; a new word of that
    // kind would need a different suffix here.
    EXPECT_FALSE(reserved(word + "q", Language::sv)) << word;
  }
  for (const std::string& word : keywords().vhdl) {
    std::string upper = word;
    // Subtracting 32 turns a (97) into A (65). Underscores and other bytes outside a to z pass
    // unchanged.
    for (char& b : upper) b = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
    EXPECT_TRUE(reserved(upper, Language::vhdl)) << word;
    EXPECT_FALSE(reserved(word + "q", Language::vhdl)) << word;
  }
}

TEST(IdentifierKeywords, ValidName) {
  struct Case {
    std::string text;
    Language language;
    bool valid;
  };
  // Blanks around a SystemVerilog name are accepted, but a comment before a VHDL name is not,
  // although is_single_word lets comments pass. Backslashes need something between or after them,
  // so a lone one fails in both languages and so does the empty VHDL pair. Plain VHDL names also
  // refuse a leading, doubled or trailing underscore, all of which SystemVerilog allows.
  const Case cases[] = {
      {"_tmp", Language::sv, true},
      {"data$1", Language::sv, true},
      {"\xC3\xB1"
       "and\xC3\xBA",
       Language::sv, true},  // ñandú
      {" a__b_ ", Language::sv, true},
      {"\\bus[0]", Language::sv, true},
      {"module", Language::sv, false},
      {"1abc", Language::sv, false},
      {"a b", Language::sv, false},
      {"$x", Language::sv, false},
      {"", Language::sv, false},
      {"\\", Language::sv, false},
      {"\\a\x7F", Language::sv, false},
      {"a-b", Language::sv, false},
      {"clk_en", Language::vhdl, true},
      {"\\odd name\\", Language::vhdl, true},
      {"x\xC2\xB2", Language::vhdl, true},
      {"_tmp", Language::vhdl, false},
      {"a__b", Language::vhdl, false},
      {"a_", Language::vhdl, false},
      {"Signal", Language::vhdl, false},
      {"data$1", Language::vhdl, false},
      {"\\", Language::vhdl, false},
      {"\\\\", Language::vhdl, false},
      {"\\a\xC2\x85"
       "b\\",
       Language::vhdl, false},  // U+0085 is a control character
      {"-- c\nx", Language::vhdl, false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_name(c.text, c.language), c.valid) << c.text;
}

}  // namespace
}  // namespace hdl_engine::identifiers
