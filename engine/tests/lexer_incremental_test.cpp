// Tests of incremental lexing: id reuse, the rescanned window, shared text, and agreement with
// lexing from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/tests/flat_lexer.hpp"

namespace hdl_engine::lexer {
namespace {

std::shared_ptr<const std::string> share(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

std::vector<std::uint64_t> ids(const TokenList& tokens) {
  std::vector<std::uint64_t> out;
  for (const Token& token : tokens) out.push_back(token.id);
  return out;
}

// Kinds, spans and texts equal those of a lex from scratch; ids unique and below the
// counter; every view inside the list's own text.
void expect_like_scratch(const Lexed& lexed, Language language, std::uint64_t next_id) {
  const TokenList scratch = lex(lexed.tokens.shared_text(), language);
  ASSERT_EQ(lexed.tokens.size(), scratch.size());
  const std::string_view text = lexed.tokens.text();
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const Token& got = lexed.tokens[i];
    ASSERT_EQ(got.kind, scratch[i].kind) << "token " << i;
    ASSERT_EQ(got.span, scratch[i].span) << "token " << i;
    ASSERT_EQ(got.data, text.data() + got.span.start) << "token " << i;
    ASSERT_EQ(got.text().size(), got.span.end - got.span.start) << "token " << i;
  }
  std::vector<std::uint64_t> sorted = ids(lexed.tokens);
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id repeats";
  if (!sorted.empty()) {
    ASSERT_LT(sorted.back(), next_id);
  }
  ASSERT_EQ(lexed.stats.total, lexed.tokens.size());
  ASSERT_EQ(lexed.stats.scanned + lexed.stats.reused, lexed.stats.total);
  // The first token from a position, found from the run of the position asked before (in
  // order, then backwards), is the one a walk over the tokens finds.
  // The walk's answer (the first token starting at or after a position) is the first index
  // where the largest start so far reaches the position: one pass instead of a walk per position.
  std::size_t hint = 0;
  std::vector<std::uint64_t> reached(scratch.size());
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < scratch.size(); ++i) reached[i] = largest = std::max(largest, scratch[i].span.start);
  auto first_from = [&](std::uint64_t at) {
    return static_cast<std::size_t>(std::lower_bound(reached.begin(), reached.end(), at) - reached.begin());
  };
  for (std::uint64_t at = 0; at <= text.size() + 1; at += 5)
    ASSERT_EQ(lexed.tokens.first_from(at, hint), first_from(at)) << "position " << at;
  for (std::uint64_t at = text.size() + 1; at > 0; at -= std::min<std::uint64_t>(at, 13))
    ASSERT_EQ(lexed.tokens.first_from(at, hint), first_from(at)) << "position " << at;
}

TEST(LexerIncremental, IdsSurviveRevisions) {
  struct Step {
    std::string text;
    std::vector<std::uint64_t> ids;
    LexStats stats;
    std::uint64_t next_id;
  };
  const Step steps[] = {
      {"wire a;", {1, 2, 3, 4}, {4, 0, 4}, 5},
      // Only the new word is scanned; ";" is found again at its shifted place.
      {"wire ab;", {1, 2, 5, 4}, {1, 3, 4}, 6},
      // ";" ended the common prefix, so it is scanned again, and keeps its id.
      {"wire ab; wire b;", {1, 2, 5, 4, 6, 7, 8, 9, 10}, {6, 3, 9}, 11},
      {"wire ab; wire b;", {1, 2, 5, 4, 6, 7, 8, 9, 10}, {0, 9, 9}, 11},
      {"", {}, {0, 0, 0}, 11},
  };
  TokenList previous;
  std::uint64_t next_id = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    Lexed lexed = incremental(share(step.text), previous, Language::sv, next_id);
    EXPECT_EQ(ids(lexed.tokens), step.ids);
    EXPECT_EQ(lexed.stats, step.stats);
    EXPECT_EQ(next_id, step.next_id);
    previous = std::move(lexed.tokens);
  }
}

// Pairs of revisions where copying the tokens on either side of the change is not enough on
// its own, each checked against lexing from scratch.
TEST(LexerIncremental, ChangedWindowEdges) {
  struct Case {
    const char* name;
    Language language;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      // The apostrophe's kind depends on the character two places on.
      {"character literal typed key by key", Language::vhdl, "x <= '0", "x <= '0'"},
      {"character literal broken up", Language::vhdl, "x <= '0';", "x <= '0;"},
      {"attribute turned literal", Language::vhdl, "a'b c", "a'b' c"},
      // A scanned token equal to an old one in the old suffix must not take its id: that
      // one is appended too.
      {"same token at an old suffix position", Language::sv, "x; always c=d;",
       "y; always x; always c=d;"},
      {"comment opened", Language::sv, "a = b; c = d;", "a = b; /*c = d;"},
      {"comment closed", Language::sv, "a /* b; c */ d", "a /* b; */ c */ d"},
      {"string opened", Language::vhdl, "a <= b; c <= \"d\";", "a <= \"b; c <= \"d\";"},
      {"multi-byte character changed", Language::sv, "x\xC3\xA9y = 1;", "x\xC3\xA8y = 1;"},
      {"operator grows", Language::sv, "a < b", "a <<< b"},
      {"deletion at the end", Language::sv, "a b c", "a b"},
      {"insertion at the start", Language::vhdl, "a b", "-- a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t next_id = 1;
    Lexed before = incremental(share(c.before), TokenList(), c.language, next_id);
    Lexed after = incremental(share(c.after), before.tokens, c.language, next_id);
    expect_like_scratch(after, c.language, next_id);
  }
}

// The previous list's tokens are copied into the new list as views of the new text, and a
// list keeps its text alive after everyone else has let go of it.
TEST(LexerIncremental, ListsOwnTheirText) {
  std::uint64_t next_id = 1;
  auto first = share("module m; endmodule");
  TokenList before = incremental(first, TokenList(), Language::sv, next_id).tokens;
  auto second = share("module n; endmodule");
  TokenList after = incremental(second, before, Language::sv, next_id).tokens;
  first.reset();
  second.reset();
  const std::string_view text = after.text();
  for (const Token& token : after)
    EXPECT_TRUE(token.data >= text.data() &&
                token.data + token.text().size() <= text.data() + text.size());
  before = TokenList();
  EXPECT_EQ(after.tokens().back().text(), "endmodule");
  EXPECT_EQ(after[2].text(), "n");
}

// A small design in each language, with the constructs that make the lexer work.
const char kSvDesign[] = R"(`timescale 1ns/1ps
// A counter with a load port.
module counter #(parameter int W = 8) (
  input  logic         clk, rst_n, load,
  input  logic [W-1:0] d,
  output logic [W-1:0] q
);
  /* state */ logic [1:0] state;
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) q <= '0;
    else if (load) q <= d;
    else q <= q + 8'h01;
  end
  always_comb begin
    case (state)
      2'b00: $display("idle \"now\"");
      2'b01: state = q[W-1 -: 2] <<< 1;
      default: ;
    endcase
  end
  wire \bus[0] = q == 'x ? 1'b0 : &q;
endmodule
)";

const char kVhdlDesign[] = R"(library ieee;
use ieee.std_logic_1164.all;
-- A counter with a load port.
entity Counter is
  generic (W : natural := 8);
  port (clk, rst : in std_logic; q : out std_logic_vector(W-1 downto 0));
end entity;
architecture rtl of Counter is
  signal count : unsigned(W-1 downto 0) := (others => '0');
  signal \odd name\ : bit;
begin
  process (clk) begin
    if rising_edge(clk) then
      if rst = '1' then count <= x"00";
      elsif clk'event then count <= count + 16#1#;
      end if;
      case count is
        when "0000" => report "it said ""hi""";
        when others => null;
      end case;
    end if;
  end process;
  q <= std_logic_vector(count);
end architecture;
)";

// A list's array with its marks and each entry's span-end place, as the writer notes them.
struct Written {
  std::string array;
  std::vector<std::size_t> marks;
  std::vector<std::size_t> numbers;
};

Written written(const TokenList& tokens) {
  Written out;
  tokens.write_json(out.array, 0, out.marks, out.numbers);
  return out;
}

// The array of `now` as a keystroke's snapshot makes it from the array of `before`: its first
// `head` entries and, spans moved, its last `tail` ones copied, the rest written. It must be
// the array, marks and places written from scratch, since the next keystroke copies from it.
void expect_copied_like_written(const TokenList& now, const TokenList& before, std::size_t head,
                                std::size_t tail) {
  const Written earlier = written(before);
  Written got;
  if (head != 0) {
    const std::size_t cut = TokenList::entries_end(earlier.array, earlier.marks, head);
    ASSERT_NE(cut, std::string::npos);
    got.array.assign(earlier.array, 0, cut);
    got.marks = earlier.marks;
    got.numbers.assign(earlier.numbers.begin(),
                       earlier.numbers.begin() + static_cast<std::ptrdiff_t>(head));
  }
  if (head != 0 || tail != now.size())
    now.write_json_from(got.array, head, 0, got.marks, got.numbers, now.size() - tail);
  else
    got.array.push_back('[');
  if (tail != 0)
    now.write_json_moved(got.array, earlier.array, earlier.numbers, tail,
                         now.text().size() - before.text().size(), 0, got.marks, got.numbers);
  const Written fresh = written(now);
  ASSERT_EQ(got.array, fresh.array);
  std::string plain;
  now.write_json(plain);
  ASSERT_EQ(got.array, plain);
  ASSERT_EQ(got.marks, fresh.marks);
  ASSERT_EQ(got.numbers, fresh.numbers);
}

// Random edits of three sorts: fragments that open and close the long tokens, copies of a
// nearby slice of the text (repeated tokens), and fragments typed one key at a time. Every
// revision is lexed against the one before, as a document is.
struct Design {
  Language language;
  const char* text;
};
const Design kDesigns[] = {{Language::sv, kSvDesign}, {Language::vhdl, kVhdlDesign}};

TEST(LexerIncremental, RandomEditsAgreeWithLexingFromScratch) {
  const std::string fragments[] = {
      "'",   "\"",  "\"\"", "/*", "*/", "//", "--",        "\\",  "`",   "<",        "=",
      ">",   "'0'", "16#",  "#",  "\n", " ",  "x",         "end", "8'h", "\xC3\xA9", "\xE3\x80\x80",
      "<<<", ":",   "-",    "*",  "1",  "_",  "; always x"};
  for (const Design& design : kDesigns) {
    SCOPED_TRACE(language_name(design.language));
    std::mt19937 random(7);
    std::string text = design.text;
    std::uint64_t next_id = 1;
    Lexed lexed = incremental(share(text), TokenList(), design.language, next_id);
    auto revise = [&](std::size_t from, std::size_t to, const std::string& insert) {
      if (testing::Test::HasFatalFailure()) return;
      text.replace(from, to - from, insert);
      const TokenList before = lexed.tokens;
      lexed = incremental(share(text), before, design.language, next_id);
      expect_like_scratch(lexed, design.language, next_id);
      // The leading entries a snapshot may copy from the list before: those a walk over both
      // finds equal and inside the unchanged start.
      std::size_t same = 0;
      while (same < std::min(lexed.tokens.size(), before.size())) {
        const Token now = lexed.tokens[same];
        const Token then = before[same];
        if (now.span.end > lexed.tokens.origin().prefix || now.id != then.id ||
            now.kind != then.kind || now.span != then.span)
          break;
        ++same;
      }
      ASSERT_EQ(lexed.tokens.same_entries(before), same);
      // The trailing entries it may copy with their spans moved: equal but for the spans'
      // shift by the texts' difference, inside the unchanged end, none of the leading ones.
      const std::uint64_t shift = lexed.tokens.text().size() - before.text().size();
      const std::size_t common = lexed.tokens.text().size() - lexed.tokens.origin().suffix;
      std::size_t tail = 0;
      while (same + tail < std::min(lexed.tokens.size(), before.size())) {
        const Token now = lexed.tokens[lexed.tokens.size() - 1 - tail];
        const Token then = before[before.size() - 1 - tail];
        if (now.span.start < common || now.id != then.id || now.kind != then.kind ||
            now.span.start != then.span.start + shift || now.span.end != then.span.end + shift)
          break;
        ++tail;
      }
      ASSERT_EQ(lexed.tokens.same_tail(before, same), tail);
      expect_copied_like_written(lexed.tokens, before, same, tail);
    };
    // Positions on character boundaries, as the source store keeps them.
    auto boundary = [&](std::size_t at) {
      while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u)
        --at;
      return at;
    };
    for (int round = 0; round < 600 && !testing::Test::HasFatalFailure(); ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      if (round % 60 == 59) text = design.text;  // back to realistic code now and then
      const std::size_t from = boundary(random() % (text.size() + 1));
      const std::size_t to = std::max(from, boundary(std::min(text.size(), from + random() % 4)));
      const std::string& fragment = fragments[random() % std::size(fragments)];
      switch (random() % 3) {
        case 0: {
          revise(from, to,
                 fragment + (random() % 2 ? fragments[random() % std::size(fragments)] : ""));
          break;
        }
        case 1: {
          const std::size_t source = boundary(random() % (text.size() + 1));
          const std::size_t length =
              boundary(std::min(text.size(), source + random() % 24)) - source;
          revise(from, to, text.substr(source, length));
          break;
        }
        default: {
          revise(from, to, "");
          for (std::size_t k = 0, at = from; k < fragment.size(); ++k, ++at)
            revise(at, at, fragment.substr(k, 1));
          break;
        }
      }
    }
  }
}

// Entries copied with moved spans where the writer takes other paths: a comment and a string
// too long for its buffer after the edit, quotes and line breaks escaped in the copied text,
// spans that gain or lose a digit, and edits at the very start and end.
TEST(LexerIncremental, MovedEntriesCopyLikeWritten) {
  std::string text = "package p;\n  typedef logic [7:0] byte_t;\nendpackage\n";
  text += "/*" + std::string(20000, '*') + "*/\n";
  text += "module m(input logic clk, output byte_t q);\n  initial $display(\"say \\\"hi\\\"\tnow\");\n";
  text += "  localparam string S = \"" + std::string(6000, 'x') + "\";\n";
  text += "  always_ff @(posedge clk) q <= q + 8'h1; // \"count\"\nendmodule\n";
  struct Edit {
    const char* what;
    std::size_t from, to;
    std::string insert;
  };
  const std::size_t inside = text.find("typedef");
  const Edit edits[] = {
      {"one blank in the package", inside, inside, " "},
      {"spans past 10000 lose a digit", inside, inside + 40, ""},
      {"spans gain a digit", inside, inside, std::string(90000, ' ')},
      {"a word at the very start", 0, 0, "x"},
      {"the first character taken out", 0, 1, ""},
      {"a blank at the very end", text.size(), text.size(), " "},
      {"inside the long comment", 200, 201, "/"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    std::uint64_t next_id = 1;
    const Lexed before = incremental(share(text), TokenList(), Language::sv, next_id);
    std::string changed = text;
    changed.replace(edit.from, edit.to - edit.from, edit.insert);
    const Lexed lexed = incremental(share(changed), before.tokens, Language::sv, next_id);
    const std::size_t head = lexed.tokens.same_entries(before.tokens);
    const std::size_t tail = lexed.tokens.same_tail(before.tokens, head);
    if (edit.from < text.size()) {
      EXPECT_GT(tail, 0u);
    }
    expect_copied_like_written(lexed.tokens, before.tokens, head, tail);
  }
}

// Several changes at once, spread over the text (as compaction removes and writes comments all
// over it): each window lexed on its own gives the tokens of a lex from scratch, and what lies
// between the windows is taken over.
TEST(LexerIncremental, SeveralChangesAgreeWithLexingFromScratch) {
  const std::string fragments[] = {
      "'",  "\"",  "/*", "*/", "//", "--", "\\", "`", "=", "'0'", "16#", "\n", "\r\n", " ",
      "x",  "end", "8'h", "\xC3\xA9", "\xA7", "\xC3", " //&id=a_b", "/*&id=s*/", "-- @vorlen.begin s state\n", ""};
  for (const Design& design : kDesigns) {
    SCOPED_TRACE(language_name(design.language));
    std::mt19937 random(11);
    const std::string original = design.text;
    const auto boundary = [&](std::size_t at) {
      while (at > 0 && at < original.size() &&
             (static_cast<unsigned char>(original[at]) & 0xC0u) == 0x80u)
        --at;
      return at;
    };
    std::uint64_t next_id = 1;
    const Lexed before = incremental(share(original), TokenList(), design.language, next_id);
    std::map<std::uint64_t, std::string_view> texts;
    for (const Token& token : before.tokens) texts.emplace(token.id, token.text());
    for (int round = 0; round < 400 && !testing::Test::HasFatalFailure(); ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      // Up to a dozen changes, ascending and apart, some at the very start or end.
      std::vector<std::size_t> cuts;
      const std::size_t count = 2 + random() % 11;
      for (std::size_t i = 0; i < 2 * count; ++i) cuts.push_back(boundary(random() % (original.size() + 1)));
      if (round % 7 == 0) cuts.front() = 0;
      if (round % 5 == 0) cuts.back() = original.size();
      std::sort(cuts.begin(), cuts.end());
      std::vector<Replaced> changes;
      std::string text;
      std::size_t copied = 0;
      for (std::size_t i = 0; i + 1 < cuts.size(); i += 2) {
        const std::size_t from = cuts[i];
        // Mostly short removals, now and then a longer one.
        const std::size_t to = std::min(cuts[i + 1], boundary(from + (random() % 4 == 0 ? 40 : random() % 3)));
        if ((!changes.empty() && from <= changes.back().to) || to < from) continue;
        const std::string& insert = fragments[random() % std::size(fragments)];
        if (from == to && insert.empty()) continue;
        text += original.substr(copied, from - copied);
        text += insert;
        copied = to;
        changes.push_back({from, to, insert.size()});
      }
      text += original.substr(copied);
      std::uint64_t counter = next_id;
      const Lexed lexed = incremental(share(text), before.tokens, changes, design.language, counter);
      expect_like_scratch(lexed, design.language, counter);
      // A token keeping an id of the list before is that token, moved.
      for (const Token& token : lexed.tokens) {
        if (token.id >= next_id) continue;
        const auto old = texts.find(token.id);
        ASSERT_NE(old, texts.end());
        ASSERT_EQ(old->second, token.text());
      }
    }
    // A continuation byte written after a lead byte joins the character before the change.
    {
      const std::string odd = "T\xDF\xC3U\xDF\xD8\xEF";
      std::string repeated = odd + odd + odd + odd;
      const Replaced spread[] = {{1, 7, 1}, {14, 14, 1}, {23, 23, 1}};
      std::string changed = repeated.substr(0, 1) + "\xA7" + repeated.substr(7, 7) + "\xA7" +
                            repeated.substr(14, 9) + "\xA7" + repeated.substr(23);
      std::uint64_t counter = next_id;
      const Lexed first = incremental(share(repeated), TokenList(), design.language, counter);
      const Lexed lexed = incremental(share(changed), first.tokens, spread, design.language, counter);
      expect_like_scratch(lexed, design.language, counter);
    }
    // Three blanks typed far apart rescan a few tokens around each.
    std::string spaced = original;
    const std::size_t at[] = {original.size() / 4, original.size() / 2, 3 * original.size() / 4};
    std::vector<Replaced> changes;
    for (int i = 2; i >= 0; --i) {
      const std::size_t place = original.find(' ', at[i]);
      spaced.insert(place, " ");
      changes.insert(changes.begin(), Replaced{place, place, 1});
    }
    std::uint64_t counter = next_id;
    const Lexed lexed = incremental(share(spaced), before.tokens, changes, design.language, counter);
    expect_like_scratch(lexed, design.language, counter);
    EXPECT_LT(lexed.stats.scanned, 20u);
    // Hundreds of comments written a few tokens apart and taken out again, each list lexed from
    // the one before (as compaction writes references near every state): the tokens stay those
    // of a lex from scratch, and what lies between windows is taken over, not copied.
    std::string current = hdl_bench::design(design.language, hdl_bench::Shape::many_units, 12 << 10);
    TokenList chained = incremental(share(current), TokenList(), design.language, next_id).tokens;
    for (int round = 0; round < 6 && !testing::Test::HasFatalFailure(); ++round) {
      SCOPED_TRACE(testing::Message() << "dense round " << round);
      const std::string note = design.language == Language::vhdl ? " --&id=n\n" : "/*&id=n*/";
      std::vector<Replaced> dense;
      std::string text;
      std::size_t copied = 0;
      for (std::size_t place = current.find('\n', 7 * round); place != std::string::npos;
           place = current.find('\n', place + 40 + 13 * round)) {
        const std::size_t end = round % 2 == 1 && current.compare(place, 2, "\n\n") == 0 ? place + 1 : place;
        text += current.substr(copied, place - copied) + note;
        copied = end;
        dense.push_back({place, end, note.size()});
      }
      text += current.substr(copied);
      ASSERT_GT(dense.size(), 60u);
      std::uint64_t counter_dense = next_id;
      Lexed lexed_dense = incremental(share(text), chained, dense, design.language, counter_dense);
      expect_like_scratch(lexed_dense, design.language, counter_dense);
      EXPECT_LE(lexed_dense.stats.reused, chained.size());
      EXPECT_LE(lexed_dense.tokens.runs().size(), chained.runs().size() + 2 * dense.size() + 1);
      EXPECT_LT(lexed_dense.stats.scanned, 12 * dense.size());
      // The significant tokens starting in a stretch, from the chunks' lists, are those a walk
      // over the tokens finds, at stretches' edges inside tokens too.
      for (std::uint64_t from = 0; from < text.size(); from += 997 + 31 * round) {
        const std::uint64_t to = std::min<std::uint64_t>(text.size(), from + 40 * (round + 1) + round);
        std::vector<Token> walked;
        for (std::size_t i = lexed_dense.tokens.first_from(from);
             i < lexed_dense.tokens.size() && lexed_dense.tokens[i].span.start < to; ++i)
          if (significant(lexed_dense.tokens[i])) walked.push_back(lexed_dense.tokens[i]);
        const std::vector<Token> read = significant_starting_in(lexed_dense.tokens, from, to);
        ASSERT_EQ(read.size(), walked.size()) << "from " << from;
        for (std::size_t i = 0; i < read.size(); ++i) {
          ASSERT_EQ(read[i].span, walked[i].span);
          ASSERT_EQ(read[i].data, walked[i].data);
          ASSERT_EQ(read[i].id, walked[i].id);
        }
      }
      // Compared without gathering them, the list's significant tokens are the gathered ones,
      // and a list one token short, longer or with one kind changed is not.
      std::vector<Token> gathered = significant_tokens(lexed_dense.tokens);
      EXPECT_TRUE(same_tokens(gathered, lexed_dense.tokens));
      EXPECT_TRUE(same_tokens(gathered, chained) == same_tokens(gathered, significant_tokens(chained)));
      gathered[gathered.size() / 2].kind = gathered[gathered.size() / 2].kind == Kind::word ? Kind::op : Kind::word;
      EXPECT_FALSE(same_tokens(gathered, lexed_dense.tokens));
      gathered = significant_tokens(lexed_dense.tokens);
      gathered.pop_back();
      EXPECT_FALSE(same_tokens(gathered, lexed_dense.tokens));
      gathered = significant_tokens(lexed_dense.tokens);
      gathered.push_back(gathered.back());
      EXPECT_FALSE(same_tokens(gathered, lexed_dense.tokens));
      next_id = counter_dense;
      chained = std::move(lexed_dense.tokens);
      current = std::move(text);
    }
  }
}

// Typing one character in the middle of a design rescans only the tokens around it.
TEST(LexerIncremental, OneCharacterEditScansLittle) {
  struct Case {
    Language language;
    const char* text;
    const char* find;  // the edit replaces this text's first letter
    char replacement;
  };
  const Case cases[] = {
      {Language::sv, kSvDesign, "state = q", 'X'},
      {Language::sv, kSvDesign, "always_comb", 'b'},
      {Language::vhdl, kVhdlDesign, "count <= count", 'k'},
      {Language::vhdl, kVhdlDesign, "when others", 'W'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find);
    std::string text = c.text;
    std::uint64_t next_id = 1;
    Lexed before = incremental(share(text), TokenList(), c.language, next_id);
    text[text.find(c.find)] = c.replacement;
    Lexed after = incremental(share(text), before.tokens, c.language, next_id);
    EXPECT_LE(after.stats.scanned, 3u);
    EXPECT_EQ(after.stats.total, before.tokens.size());
    // The neighbours keep their ids; the rescanned word takes a new one.
    EXPECT_EQ(next_id, before.tokens.size() + 2);
  }
}

// Thousands of edits on the benchmark designs of both shapes and languages: typing and
// deleting in one place, fragments that open and close long tokens, pasted and cut blocks of
// every size, jumps across the text. After every edit the shared list holds what the flat
// algorithm holds (ids included) and what lexing from scratch gives, and it stays in few runs.
TEST(LexerIncremental, LongEditSequencesMatchTheFlatAlgorithm) {
  const std::string fragments[] = {"'", "\"", "/*", "*/", "//", "--", "\\", "`", " ", "\n",
                                   "x", "end", "'0'", "16#", "<=", "\xC3\xA9", ";", "begin "};
  for (const Language language : {Language::sv, Language::vhdl})
    for (const hdl_bench::Shape shape : {hdl_bench::Shape::many_units, hdl_bench::Shape::one_unit}) {
      SCOPED_TRACE(testing::Message() << language_name(language) << " "
                                      << hdl_bench::shape_name(shape));
      const std::string original = hdl_bench::design(language, shape, 24 << 10);
      std::mt19937 random(11);
      std::uint64_t next_id = 1;
      std::uint64_t flat_next_id = 1;
      LexStats flat_stats;
      flat::List flat = flat::incremental(original, flat::List(), language, flat_next_id, flat_stats);
      Lexed lexed = incremental(share(original), TokenList(), language, next_id);
      std::string text = original;
      std::size_t cursor = text.size() / 2;
      auto boundary = [&](std::size_t at) {
        at = std::min(at, text.size());
        while (at > 0 && !flat::boundary_in(text, at)) --at;
        return at;
      };
      for (int edit = 0; edit < 1200 && !testing::Test::HasFatalFailure(); ++edit) {
        SCOPED_TRACE(testing::Message() << "edit " << edit);
        const unsigned what = random() % 10;
        if (random() % 3 == 0) cursor = random() % (text.size() + 1);  // a jump
        cursor = boundary(cursor);
        std::size_t to = cursor;
        std::string insert;
        if (what <= 3) {
          insert = fragments[random() % std::size(fragments)];
        } else if (what <= 5) {
          to = boundary(cursor + 1 + random() % 3);
        } else if (what == 6) {
          // A block cut or pasted: up to a few thousand bytes.
          const std::size_t length = random() % (random() % 2 ? 64 : 4096);
          // Cut while the text is longer than the design, paste while it is shorter.
          if (text.size() > original.size()) {
            to = boundary(cursor + length);
          } else {
            const std::size_t from = boundary(random() % (original.size() + 1));
            insert = original.substr(from, boundary(std::min(original.size(), from + length)) - from);
            while (!insert.empty() && !flat::boundary_in(insert, insert.size())) insert.pop_back();
          }
        } else {
          insert = std::string(1, "abqz _;"[random() % 7]);
        }
        text.replace(cursor, to - cursor, insert);
        cursor += insert.size();
        lexed = incremental(share(text), lexed.tokens, language, next_id);
        flat = flat::incremental(text, flat, language, flat_next_id, flat_stats);
        ASSERT_EQ(lexed.stats, flat_stats);
        ASSERT_EQ(next_id, flat_next_id);
        ASSERT_EQ(lexed.tokens.size(), flat.tokens.size());
        std::size_t i = 0;
        for (const Token& token : lexed.tokens) {
          const Token& want = flat.tokens[i];
          ASSERT_EQ(token.id, want.id) << "token " << i;
          ASSERT_EQ(token.kind, want.kind) << "token " << i;
          ASSERT_EQ(token.span, want.span) << "token " << i;
          ASSERT_EQ(token.data, lexed.tokens.text().data() + want.span.start) << "token " << i;
          ++i;
        }
        if (edit % 50 == 0) {
          expect_like_scratch(lexed, language, next_id);
          // Read by index and as one vector, the list is the same.
          const std::vector<Token>& all = lexed.tokens.tokens();
          ASSERT_EQ(all.size(), lexed.tokens.size());
          for (std::size_t k = 0; k < all.size(); k += 97) {
            ASSERT_EQ(all[k].id, lexed.tokens[k].id);
            ASSERT_EQ(all[k].text(), lexed.tokens[k].text());
          }
          // Written from the chunks, the array is the one the flat list's tree gives.
          std::vector<Token> want = flat.tokens;
          for (Token& token : want) token.data = text.data() + token.span.start;
          std::string written;
          lexed.tokens.write_json(written);
          ASSERT_EQ(written, json::to_string(Token::list_to_value(want)));
        }
        ASSERT_LE(lexed.tokens.runs().size(), 2 * lexed.tokens.size() / kMinRun + 1);
      }
    }
}

// The significant tokens inside a span, found from its start in a list of several runs, agree
// with a filter over every token; a token cut by either end of the span is left out.
TEST(LexerIncremental, TokensWithinASpan) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "a" + std::to_string(i) + " /* c */ + ";
  TokenList before = lex(text, Language::sv);
  std::uint64_t next = before.size() + 1;
  std::string edited = text;
  edited.replace(text.size() / 2, 4, "zz(");
  const Lexed after = incremental(share(edited), before, Language::sv, next);
  ASSERT_GT(after.tokens.runs().size(), 1u);
  for (const source::Span span : {source::Span{0, 0}, source::Span{0, 9}, source::Span{1, 40},
                                  source::Span{edited.size() / 2 - 100, edited.size() / 2 + 100},
                                  source::Span{0, edited.size()}, source::Span{edited.size(), edited.size() + 5}}) {
    std::vector<Token> expected;
    for (const Token& token : after.tokens)
      if (significant(token) && token.span.start >= span.start && token.span.end <= span.end)
        expected.push_back(token);
    const std::vector<Token> within = tokens_within(after.tokens, span);
    ASSERT_EQ(within.size(), expected.size()) << span.start << " " << span.end;
    for (std::size_t i = 0; i < within.size(); ++i) EXPECT_EQ(within[i].span, expected[i].span);
  }
}

// A range of significant tokens read as asked (from the middle, then before and after what was
// read) holds what significant_starting_in gathers, in a list of several runs of both
// languages; the words that may be type keywords include every one that reads as one, whether
// the chunks learnt them from the list before the edits (VHDL here) or not.
TEST(LexerIncremental, SignificantRangesReadAsAsked) {
  const struct {
    Language language;
    std::string unit;
    bool read_before_edits;
  } cases[] = {
      {Language::vhdl, "  type t_$ is (A$, B$); -- type\n  SUBTYPE s_$ is Type_$;\n  x <= typed + tYPE;\n", true},
      {Language::sv, "  typedef enum {A$, B$} t_$; /* typedef */ type_t TYPE; typedef logic s_$;\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(language_name(c.language));
    std::string text;
    for (int i = 0; i < 400; ++i) {
      std::string unit = c.unit;
      for (std::size_t at = unit.find('$'); at != std::string::npos; at = unit.find('$'))
        unit.replace(at, 1, std::to_string(i));
      text += unit;
    }
    std::uint64_t next = 1;
    Lexed lexed = incremental(share(text), TokenList(), c.language, next);
    if (c.read_before_edits) SignificantRange(lexed.tokens, 0, text.size()).type_words();
    for (const std::size_t at : {text.size() / 3, text.size() / 2, text.size() / 5}) {
      text.replace(at, 1, "type ");
      lexed = incremental(share(text), lexed.tokens, c.language, next);
    }
    ASSERT_GT(lexed.tokens.runs().size(), 3u);
    const std::uint64_t size = text.size();
    for (const source::Span span : {source::Span{0, size}, source::Span{7, size / 2 + 3},
                                    source::Span{size / 4, size - 9}, source::Span{size, size}}) {
      SCOPED_TRACE(testing::Message() << span.start << " " << span.end);
      const std::vector<Token> expected = significant_starting_in(lexed.tokens, span.start, span.end);
      SignificantRange range(lexed.tokens, span.start, span.end);
      ASSERT_EQ(range.size(), expected.size());
      if (expected.empty()) continue;
      const std::size_t n = expected.size();
      const auto same = [&](std::size_t i) {
        const Token& got = range[i];
        EXPECT_EQ(got.id, expected[i].id) << i;
        EXPECT_EQ(got.span, expected[i].span) << i;
        EXPECT_EQ(got.text(), expected[i].text()) << i;
      };
      for (const std::size_t i : {n / 2, n / 2 + 1, n / 3, n - 1, std::size_t{0}}) same(i);
      const std::span<const Token> piece = range.span(n / 4, n / 2);
      for (std::size_t i = 0; i < piece.size(); ++i)
        EXPECT_EQ(piece[i].span, expected[n / 4 + i].span) << i;
      for (std::size_t i = 0; i < n; ++i) same(i);
      std::vector<std::size_t> keywords;
      for (std::size_t i = 0; i < n; ++i)
        for (const char* word : {"type", "subtype", "typedef"})
          if (expected[i].is(word, c.language)) keywords.push_back(i);
      const std::vector<std::size_t> words = range.type_words();
      EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
      for (const std::size_t k : keywords)
        EXPECT_TRUE(std::binary_search(words.begin(), words.end(), k)) << expected[k].text();
      EXPECT_FALSE(keywords.empty());
    }
  }
}

// A view of a list's significant tokens reads, by index and by position, what gathering them
// gives; two views compare as the gathered tokens do, for lists lexed from one another (shared
// chunks, runs cut at other places) and from scratch: an edit in a comment or a blank changes
// none, one inside a word or one that opens a comment changes the comparison.
TEST(LexerIncremental, SignificantViewsReadAndCompareAsGatheredTokens) {
  std::string base;
  for (int i = 0; i < 300; ++i)
    base += "  always_ff @(posedge clk) q" + std::to_string(i) + " <= d" + std::to_string(i) +
            "; // stage " + std::to_string(i) + "\n";
  // Each place's byte, found from the text's size divided by `every` (the second 6000 bytes on,
  // so that the runs between them stay those of the chunk before), put in place of by the text
  // given.
  struct Place {
    char found;
    std::string replace;
  };
  const struct {
    const char* name;
    std::vector<Place> places;
    std::size_t every;
    bool same;
  } cases[] = {
      {"blank doubled", {{' ', "  "}, {' ', "  "}}, 3, true},
      {"comment grows", {{' ', "/* note */ "}, {' ', "/* note */ "}}, 2, true},
      {"word changed", {{'q', "x"}, {'q', "x"}}, 5, false},
      // A comment opened at an assignment runs to the end.
      {"comment opened", {{'<', "/*"}, {'<', "/*"}}, 4, false},
      // As many tokens, those between the places one further on.
      {"token added and one removed", {{' ', " x "}, {';', ""}}, 3, false},
      {"nothing", {}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t next = 1;
    const Lexed before = incremental(share(base), TokenList(), Language::sv, next);
    std::string text = base;
    Lexed after = incremental(share(text), before.tokens, Language::sv, next);
    for (std::size_t p = 0; p < c.places.size(); ++p) {
      const std::size_t place = text.find(c.places[p].found, text.size() / c.every + 6000 * p);
      text.replace(place, 1, c.places[p].replace);
      after = incremental(share(text), after.tokens, Language::sv, next);
    }
    const Lexed* const lists[] = {&before, &after};
    for (const Lexed* lexed : lists) {
      const std::vector<Token> gathered = significant_tokens(lexed->tokens);
      const SignificantView view(lexed->tokens);
      ASSERT_EQ(view.size(), gathered.size());
      for (std::size_t i = 0; i < gathered.size(); ++i) {
        const Token token = view[i];
        ASSERT_EQ(token.id, gathered[i].id) << i;
        ASSERT_EQ(token.span, gathered[i].span) << i;
        ASSERT_EQ(token.text(), gathered[i].text()) << i;
      }
      const std::string_view all = lexed->tokens.text();
      for (std::uint64_t at = 0; at <= all.size() + 1; at += 7) {
        const auto expected = std::lower_bound(
            gathered.begin(), gathered.end(), at,
            [](const Token& token, std::uint64_t p) { return token.span.start < p; });
        ASSERT_EQ(view.first_from(at), static_cast<std::size_t>(expected - gathered.begin())) << at;
      }
    }
    const bool expected = same_tokens(significant_tokens(before.tokens),
                                      significant_tokens(after.tokens));
    EXPECT_EQ(expected, c.same);
    EXPECT_EQ(same_tokens(SignificantView(before.tokens), SignificantView(after.tokens)), c.same);
    EXPECT_EQ(same_tokens(SignificantView(after.tokens), SignificantView(before.tokens)), c.same);
    const TokenList scratch = lex(share(text), Language::sv);
    EXPECT_EQ(same_tokens(SignificantView(scratch), SignificantView(before.tokens)), c.same);
    EXPECT_TRUE(same_tokens(SignificantView(scratch), SignificantView(after.tokens)));
  }
}

}  // namespace
}  // namespace hdl_engine::lexer
