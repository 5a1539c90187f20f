// Case and event primitives: keys, case members, state literals, edges, guards, shadowing.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/fsm/primitives.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::fsm {
namespace {

using lexer::Language;

TEST(FsmPrimitives, StateKeyJoinsTokenKeys) {
  struct Case {
    const char* text;
    Language language;
    const char* key;
  };
  // Blanks and comments vanish from the key, so two spellings of one expression compare equal.
  // VHDL text is folded to lower case; SystemVerilog keeps its case, where IDLE and idle are
  // different names. Blank text gives an empty key.
  const Case cases[] = {
      {"IDLE", Language::vhdl, "idle"},
      {"IDLE", Language::sv, "IDLE"},
      {"st . a", Language::sv, "st.a"},
      {"not (rst)", Language::vhdl, "not(rst)"},
      {"!( rst_n )", Language::sv, "!(rst_n)"},
      {"a -- c\n + b", Language::vhdl, "a+b"},
      {"a /* x */ + b", Language::sv, "a+b"},
      {"  ", Language::sv, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state_key(c.text, c.language), c.key) << c.text;
    // Both functions must give the same key, or a state looked up through one would miss an entry
    // made through the other.
    EXPECT_EQ(compact(c.text, c.language), c.key) << c.text;
  }
  // The same tokens unjoined: the dot stays a word of its own and the trailing comment adds none.
  EXPECT_EQ(words("st . a // tail", Language::sv), (std::vector<std::string>{"st", ".", "a"}));
}

// The choice is found inside a longer document, so the bisections must land on it.
// The tokens overlapping a byte span, in a single-run list and in one of several runs (an edit
// relexed), agree with a count over every token: spans at token edges, inside tokens, over
// blanks and comments, empty ones, and ones before the first or past the last token.
TEST(FsmPrimitives, OverlappingTokensAgreeWithACount) {
  std::string text;
  // The growing numbers vary the token lengths, so token boundaries don't fall at a fixed stride.
  for (int i = 0; i < 400; ++i) text += "a" + std::to_string(i) + " /* c */ + ";
  const lexer::TokenList single = lexer::lex(text, Language::sv);
  std::string edited = text;
  // Four bytes become three, which moves the text behind the edit by one; spans in the later run
  // must be read with that shift.
  edited.replace(text.size() / 2, 4, "zz(");
  std::uint64_t next = single.size() + 1;
  const lexer::Lexed relexed = lexer::incremental(
      std::make_shared<const std::string>(edited), single, Language::sv, next);
  // With a single run the second pass would only repeat the first, so the test stops here.
  ASSERT_GT(relexed.tokens.runs().size(), 1u);
  for (const lexer::TokenList* list : {&single, &relexed.tokens}) {
    std::vector<lexer::Token> all(list->begin(), list->end());
    const std::uint64_t size = list->text().size();
    // The plain count the fast search must match. The result is a half-open pair: first is the
    // first token ending after start, last the first one from there that starts at or after end.
    // For a token at 0 to 2, the empty span 1 to 1 still counts it, since it ends after 1 and
    // starts before 1, while 0 to 0 counts nothing.
    const auto check = [&](std::uint64_t start, std::uint64_t end) {
      std::size_t first = 0;
      while (first < all.size() && all[first].span.end <= start) ++first;
      std::size_t last = first;
      while (last < all.size() && all[last].span.start < end) ++last;
      const auto [got_first, got_last] = overlapping_tokens(*list, start, end);
      EXPECT_EQ(got_first, first) << start << " " << end;
      EXPECT_EQ(got_last, last) << start << " " << end;
    };
    // Short spans at the head of the text, including empty ones.
    for (std::uint64_t start = 0; start < 40; ++start)
      for (std::uint64_t end = start; end < 48; ++end) check(start, end);
    // Spans around the middle, where the edit was made and the runs of the second list meet.
    for (std::uint64_t start = size / 2 - 30; start < size / 2 + 30; ++start)
      for (std::uint64_t end = start; end < size / 2 + 40; ++end) check(start, end);
    // Spans at the tail, reaching up to three bytes past the text, which must end at the token
    // count and not run over it.
    for (std::uint64_t start = size - 20; start <= size + 2; ++start)
      for (std::uint64_t end = start; end <= size + 3; ++end) check(start, end);
  }
}

TEST(FsmPrimitives, CaseMembersSplitTheChoiceOutsideBrackets) {
  struct Case {
    const char* choice;
    Language language;
    std::vector<std::string> members;
  };
  // The separator depends on the language: a comma in SystemVerilog, a bar in VHDL, and the other
  // one stays part of the member. Inside brackets neither splits, so f(a,b) is one member. An
  // empty place between two commas is dropped rather than giving an empty member, and a choice
  // made of a comment gives no members.
  const Case cases[] = {
      {"IDLE, WAIT", Language::sv, {"IDLE", "WAIT"}},
      {"Idle | Wait", Language::vhdl, {"idle", "wait"}},
      {"A,,B", Language::sv, {"A", "B"}},
      {"f(a,b), C", Language::sv, {"f(a,b)", "C"}},
      {"/* only a comment */", Language::sv, {}},
      {"a + 1, b", Language::sv, {"a+1", "b"}},
      {"A, B", Language::vhdl, {"a,b"}},  // "," does not separate VHDL choices
      {"A | B", Language::sv, {"A|B"}},
      {"f(a | b) | C", Language::vhdl, {"f(a|b)", "c"}},
  };
  for (const Case& c : cases) {
    const std::string before = "x = y; z <= w; ";
    const std::string text = before + c.choice + " ; tail tokens after the choice ;";
    const lexer::TokenList tokens = lexer::lex(text, c.language);
    // The choice starts right after the 15 bytes of before, so a span relative to the choice
    // instead of the text would fail the checks below.
    const source::Span span{before.size(), before.size() + std::string(c.choice).size()};
    const auto members = case_members(span, tokens, c.language);
    std::vector<std::string> texts;
    for (const auto& member : members) {
      texts.push_back(member.text);
      // The span runs from the member's first token to its last, within the choice.
      EXPECT_GE(member.span.start, span.start);
      EXPECT_LE(member.span.end, span.end);
      // Member text is folded for VHDL but the source is not, so "idle" has to match "Idle"; hence
      // both sides are lowered. Comparing first and last characters ties the span to the same
      // tokens as the text.
      EXPECT_EQ(std::tolower(member.text.front()), std::tolower(text[member.span.start])) << c.choice;
      EXPECT_EQ(std::tolower(member.text.back()), std::tolower(text[member.span.end - 1])) << c.choice;
    }
    EXPECT_EQ(texts, c.members) << c.choice;
  }
  // A span that starts or ends inside a token takes the whole token.
  const std::string text = "case s of IDLE, RUN ;";
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  // Byte 11 is the D of IDLE and byte 17 the U of RUN, so the span cuts both names. They come back
  // whole, as 10 to 14 and 16 to 19.
  const auto members = case_members({11, 17}, tokens, Language::sv);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], (CaseMember{"IDLE", {10, 14}}));
  EXPECT_EQ(members[1], (CaseMember{"RUN", {16, 19}}));
  // An empty span between two tokens covers none, so there are no members.
  EXPECT_TRUE(case_members({4, 4}, tokens, Language::sv).empty());
}

TEST(FsmPrimitives, StateLiterals) {
  struct Case {
    const char* text;
    Language language;
    bool literal;
  };
  // A literal is one token with at most a sign before it: -3 passes, 1 + 2 and * 3 do not. A VHDL
  // bit string counts in either case of its prefix, but the prefix must touch the quote, so b "01"
  // with a blank is refused, as are the longer prefixes ux and sx. The same text in SystemVerilog
  // is a name followed by a string.
  const Case cases[] = {
      {"3", Language::sv, true},
      {"-3", Language::sv, true},
      {"+ 7", Language::sv, true},
      {"2'b10", Language::sv, true},
      {"\"abc\"", Language::sv, true},
      {"\"01\"", Language::vhdl, true},
      {"x\"0F\"", Language::vhdl, true},
      {"X\"0F\"", Language::vhdl, true},
      {"b\"0101\"", Language::vhdl, true},
      {"o\"17\"", Language::vhdl, true},
      {"d\"12\"", Language::vhdl, true},
      {"IDLE", Language::sv, false},
      {"IDLE", Language::vhdl, false},
      {"-x", Language::sv, false},
      {"b \"01\"", Language::vhdl, false},
      {"ux\"0F\"", Language::vhdl, false},
      {"sx\"0F\"", Language::vhdl, false},
      {"x\"0F\"", Language::sv, false},
      {"* 3", Language::sv, false},
      {"1 + 2", Language::sv, false},
      {"", Language::sv, false},
  };
  for (const Case& c : cases) EXPECT_EQ(state_literal(c.text, c.language), c.literal) << c.text;
}

TEST(FsmPrimitives, EdgeEvents) {
  struct Case {
    const char* text;
    Language language;
    // Set when the text is nothing but one edge, outer parentheses aside.
    std::optional<EdgeEvent> pure;
    // The edges in the text, in source order; in VHDL only those that must have happened for the
    // condition to hold.
    std::vector<EdgeEvent> all;
  };
  const EdgeEvent clk_rising{"clk", "rising"};
  // In VHDL, "and" keeps an edge, because the whole can't hold without it, while "or" and "not"
  // drop it: rising_edge(clk) or rst = '1' can be true with no edge. In a SystemVerilog event list
  // "or" joins triggers, so both edges are kept. The attribute form needs the event and the level
  // on the same signal: '1' means rising, '0' falling, and 'X' or a second signal such as clk2
  // gives none. A further "and en" keeps the edge but makes the text impure.
  const Case cases[] = {
      {"posedge clk", Language::sv, std::nullopt, {clk_rising}},
      {"rising_edge(clk)", Language::sv, std::nullopt, {}},
      {"rising_edge ( clk )", Language::vhdl, clk_rising, {clk_rising}},
      {"(Rising_Edge(Clk))", Language::vhdl, clk_rising, {clk_rising}},
      {"((falling_edge(c)))", Language::vhdl, EdgeEvent{"c", "falling"}, {{"c", "falling"}}},
      {"not rising_edge(clk)", Language::vhdl, std::nullopt, {}},
      {"rising_edge(clk) and en = '1'", Language::vhdl, std::nullopt, {clk_rising}},
      {"(rising_edge(clk)) and (en)", Language::vhdl, std::nullopt, {clk_rising}},
      {"rising_edge(clk) or rst = '1'", Language::vhdl, std::nullopt, {}},
      {"falling_edge(c) and rising_edge(d)",
       Language::vhdl,
       std::nullopt,
       {{"c", "falling"}, {"d", "rising"}}},
      {"(posedge clk or negedge rst_n)",
       Language::sv,
       std::nullopt,
       {clk_rising, {"rst_n", "falling"}}},
      {"posedge", Language::sv, std::nullopt, {}},
      {"always (negedge n)", Language::sv, std::nullopt, {{"n", "falling"}}},
      {"", Language::vhdl, std::nullopt, {}},
      {"clk'event and clk = '1'", Language::vhdl, clk_rising, {clk_rising}},
      {"(CLK = '0' and Clk'Event)", Language::vhdl, EdgeEvent{"clk", "falling"},
       {{"clk", "falling"}}},
      {"clk'event and clk = '1' and en = '1'", Language::vhdl, std::nullopt, {clk_rising}},
      {"clk'event and clk2 = '1'", Language::vhdl, std::nullopt, {}},
      {"clk'event and clk = 'X'", Language::vhdl, std::nullopt, {}},
      {"clk'event and clk = '1' or rst = '1'", Language::vhdl, std::nullopt, {}},
      {"clk'event and clk = '1'", Language::sv, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pure_event(c.text, c.language), c.pure) << c.text;
    EXPECT_EQ(events(c.text, c.language), c.all) << c.text;
  }
}

TEST(FsmPrimitives, DisplayGuards) {
  struct Case {
    std::vector<std::string> guards;
    std::set<std::string> hidden;
    std::optional<std::string> shown;
  };
  const std::vector<std::string> two{"rising_edge(clk)", "en = '1'"};
  // Hidden entries are compacted keys, so en='1' hides the guard written en = '1', and Rising_Edge
  // ( Clk ) is hidden too. No value means that nothing was hidden and the guards can be shown as
  // they are; this also covers an empty guard list. When all guards are hidden, the fallback word
  // appears instead.
  const Case cases[] = {
      {two, {"rising_edge(clk)"}, "en = '1'"},
      {two, {"rising_edge(clk)", "en='1'"}, "always"},
      {two, {}, std::nullopt},
      {two, {"other"}, std::nullopt},
      {{}, {"x"}, std::nullopt},
      {{"a", "Rising_Edge ( Clk )", "b"}, {"rising_edge(clk)"}, "a \u2227 b"},
      {{"rising_edge(clk)", "a or b"}, {"rising_edge(clk)"}, "a or b"},
      {{"rising_edge(clk)", "c", "a OR b"}, {"rising_edge(clk)"}, "c \u2227 (a OR b)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(display_guards(c.guards, c.hidden, Language::vhdl, "always"), c.shown);
  // An empty fallback gives a present but empty text, which a caller can tell from the missing
  // value for "nothing hidden".
  EXPECT_EQ(display_guards(two, {"rising_edge(clk)", "en='1'"}, Language::vhdl, ""), "");
}

// Joined with " ∧ ", a guard whose top level holds an operator binding weaker than "and" keeps
// its own meaning inside parentheses.
TEST(FsmPrimitives, JoinGuards) {
  struct Case {
    Language language;
    std::vector<std::string> guards;
    std::string joined;
  };
  // A lone guard stays bare, since there is nothing to bind against. Otherwise only operators
  // outside brackets count: (a) or (b) or (c) is wrapped although it starts and ends with
  // parentheses, while not (a or b) is left alone. In SystemVerilog || and ?: are wrapped, but |
  // binds tighter than && and stays bare, and "or" is no operator there.
  const Case cases[] = {
      {Language::vhdl, {}, "always"},
      {Language::vhdl, {"a or b"}, "a or b"},
      {Language::vhdl,
       {"(cmd_valid = '1')", "(a) or (b) or (c)"},
       "(cmd_valid = '1') \u2227 ((a) or (b) or (c))"},
      {Language::vhdl, {"rising_edge(clk)", "a or b"}, "rising_edge(clk) \u2227 (a or b)"},
      {Language::vhdl, {"a xor b", "c nand d", "e and f"},
       "(a xor b) \u2227 (c nand d) \u2227 e and f"},
      {Language::vhdl, {"not (a or b)", "f(a or b) = '1'"}, "not (a or b) \u2227 f(a or b) = '1'"},
      {Language::sv, {"go", "(stop) || (rst_n)"}, "go \u2227 ((stop) || (rst_n))"},
      {Language::sv, {"!(a || b)", "a | b", "sel ? a : b"},
       "!(a || b) \u2227 a | b \u2227 (sel ? a : b)"},
      {Language::sv, {"a or b", "c && d"}, "a or b \u2227 c && d"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(join_guards(c.guards, c.language, "always"), c.joined);
}

// The region of the first process of a module read by the outline.
model::Region first_process(const std::string& body) {
  // The body sits in an always_comb block, so the test rows can be bare statements.
  const std::string text = "module m(input logic clk);\n  logic [1:0] state, next;\n"
                           "  logic go, done;\n  always_comb begin\n" +
                           body + "\n  end\nendmodule\n";
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  syntax::RegionCache regions;
  const model::SyntaxGraph& graph = syntax::parse(tokens, Language::sv, regions);
  // Returned by value, so the region outlives the local tokens and cache. The at(0) throws if no
  // module was read.
  for (const auto& region : graph.modules.at(0).regions)
    if (region.kind == "process") return region;
  // Records the failure without stopping; the empty region then trips the size assertion in the
  // caller.
  ADD_FAILURE() << "no process";
  return {};
}

TEST(FsmPrimitives, UnconditionallyShadowed) {
  struct Case {
    const char* name;
    std::string body;
    // Position among the region's assignments in source order: with next = B; next = C; the second
    // is 1.
    std::size_t index;
    bool shadowed;
  };
  // An assignment is shadowed when a later one in the same case branch writes the same target with
  // a plain value and adds no condition. In the last row the middle assignment hangs on go and
  // doesn't count, but next = C behind it does. Two assignments under one if give false, although
  // the second follows the first there, as does a pair outside a case branch.
  const Case cases[] = {
      {"a later plain assignment", "case (state) A: begin next = B; next = C; end endcase", 0,
       true},
      {"the later one under an if",
       "case (state) A: begin next = B; if (go) next = C; end endcase", 0, false},
      {"the later value is an expression",
       "case (state) A: begin next = B; next = C + 1; end endcase", 0, false},
      {"another target", "case (state) A: begin next = B; done = C; end endcase", 0, false},
      {"another branch", "case (state) A: next = B; B: next = C; endcase", 0, false},
      {"outside a case branch", "next = B; next = C;", 0, false},
      {"the region's last assignment", "case (state) A: begin next = B; next = C; end endcase",
       1, false},
      {"both under the same outer if",
       "case (state) A: if (go) begin next = B; next = C; end endcase", 0, false},
      {"a plain one past an if",
       "case (state) A: begin next = B; if (go) next = A; next = C; end endcase", 0, true},
  };
  for (const Case& c : cases) {
    const model::Region region = first_process(c.body);
    // Stops before an index past the list is used.
    ASSERT_GT(region.assignments.size(), c.index) << c.name;
    EXPECT_EQ(unconditionally_shadowed(region, c.index, Language::sv), c.shadowed) << c.name;
  }
}

}  // namespace
}  // namespace hdl_engine::fsm
