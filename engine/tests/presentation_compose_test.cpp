// Composition of source edits: application, rendering, span mapping and the edits it gives back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/compact/removal.hpp"

namespace hdl_engine::presentation::compose {
namespace {

// Exercises Composition, which takes edits as byte ranges with replacement text and renders the
// edited source. Each apply call addresses the text as rendered so far, while edits() and map_span
// speak in offsets of the base, so the tests keep those two coordinate systems apart. Table tests
// build a fresh Composition per row. The last test keeps one Composition through twenty rounds and
// checks it against a plain string that receives the same replacements.
struct Case {
  const char* name;
  std::string base;
  std::vector<SourceEdit> edits;
  std::optional<std::string> failure;
  std::string text;                // rendered, when applied
  std::vector<SourceEdit> result;  // edits() afterwards
};

TEST(Composition, AppliesAndGivesBackEdits) {
  const std::string overlap = "Diagram edits overlap. Refresh the source before retrying.";
  // Rows may list edits out of order. With {8,8} "+" given before {4,8} "XY", the text is "abcd" +
  // "XY" + "+" + "ij", and edits() folds the touching pair into {4,8} "XY+". An insertion at the
  // start of a replacement goes in front of it even when listed second; only insertions at the
  // same offset depend on their listed order.
  const std::vector<Case> cases = {
      {"empty list", "abcdefghij", {}, std::nullopt, "abcdefghij", {}},
      {"own text restores the base", "abcdefghij", {{{2, 5}, "cde"}}, std::nullopt, "abcdefghij",
       {}},
      {"two insertions at one offset keep their order", "abcdefghij",
       {{{3, 3}, "first"}, {{3, 3}, "second"}}, std::nullopt, "abcfirstseconddefghij",
       {{{3, 3}, "firstsecond"}}},
      {"replacement and insertion at its end become one edit", "abcdefghij",
       {{{8, 8}, "+"}, {{4, 8}, "XY"}}, std::nullopt, "abcdXY+ij", {{{4, 8}, "XY+"}}},
      {"insertion at the start of a replacement comes first", "abcdefghij",
       {{{4, 8}, "XY"}, {{4, 4}, "<"}}, std::nullopt, "abcd<XYij", {{{4, 8}, "<XY"}}},
      {"overlapping edits", "abcdefghij", {{{4, 8}, "X"}, {{6, 10}, "Y"}}, overlap, "", {}},
      {"touching edits", "abcdefghij", {{{8, 10}, "Y"}, {{4, 8}, "X"}}, std::nullopt, "abcdXY",
       {{{4, 10}, "XY"}}},
      {"one byte past the end", "abc", {{{1, 4}, "x"}}, "The edit exceeds the source.", "", {}},
      {"inside a two-byte character", "a\xC3\xA9z", {{{2, 3}, "x"}},
       "An edit splits a Unicode character.", "", {}},
      {"reversed range", "abcdef", {{{4, 2}, "x"}}, "The edit range is reversed.", "", {}},
      {"whole text deleted", "abcdef", {{{0, 6}, ""}}, std::nullopt, "", {{{0, 6}, ""}}},
      {"insertion into an empty text", "", {{{0, 0}, "x"}}, std::nullopt, "x", {{{0, 0}, "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Composition composition(c.base);
    const auto failed = composition.apply(c.edits);
    EXPECT_EQ(failed, c.failure);
    // In rows that expect a failure, the text and result columns are just fillers, so they must
    // not be compared.
    if (c.failure) continue;
    EXPECT_EQ(composition.text(), c.text);
    EXPECT_EQ(composition.edits(), c.result);
  }
}

TEST(Composition, OverlapIsRefusedBeforeAnythingChanges) {
  Composition composition("abcdefghij");
  // apply returns a message on failure, so true means refused. The edit {0,1} "Q" is valid and
  // lies before the overlapping pair; applying edits one by one until the clash would leave
  // "Qbcdefghij".
  EXPECT_TRUE(composition.apply({{{0, 1}, "Q"}, {{4, 8}, "X"}, {{6, 10}, "Y"}}));
  EXPECT_EQ(composition.text(), "abcdefghij");
}

TEST(Composition, SecondApplyAddressesTheRenderedText) {
  Composition composition("abcdef");
  ASSERT_FALSE(composition.apply({{{2, 2}, "XYZ"}}));
  // The text is now "abXYZcdef", so 3..4 is Y and 8..9 is f. Offset 8 does not exist in the
  // six-byte base, which shows that these spans are not read as base offsets.
  ASSERT_FALSE(composition.apply({{{3, 4}, ""}, {{8, 9}, "!"}}));  // Y out, f replaced
  EXPECT_EQ(composition.text(), "abXZcde!");
  // Cutting Y out of the earlier insertion leaves one insertion "XZ" at base offset 2, and f is
  // reported at its base position 5..6, not at 8..9.
  EXPECT_EQ(composition.edits(), (std::vector<SourceEdit>{{{2, 2}, "XZ"}, {{5, 6}, "!"}}));
}

TEST(Composition, MapsSpansOfTheBase) {
  Composition composition("0123456789");
  ASSERT_FALSE(composition.apply({{{1, 1}, "ab"}, {{4, 5}, "X"}, {{7, 7}, "--"}}));
  ASSERT_EQ(composition.text(), "0ab123X56--789");
  EXPECT_EQ(composition.map_span({2, 4}), (source::Span{4, 6}));   // shifted
  EXPECT_EQ(composition.map_span({3, 6}), std::nullopt);           // partly replaced
  EXPECT_EQ(composition.map_span({5, 9}), (source::Span{7, 13}));  // widened by "--"
  EXPECT_EQ(composition.map_span({5, 5}), std::nullopt);           // empty
  // Base byte 4 was replaced by "X", so the whole base has no mapping although both of its outer
  // ends survive.
  EXPECT_EQ(composition.map_span({0, 10}), std::nullopt);
}

// The end read for writing at the text's end answers as the whole rendered text does: its
// length, its last byte and the ending of its last line, with the break and the byte before it
// in other pieces, or no break at all.
TEST(Composition, EndReadsAsTheWholeText) {
  struct End {
    const char* name;
    std::string base;
    std::vector<SourceEdit> edits;
  };
  // The rows place the last break across pieces of different origin. In the deleted-range row,
  // removing 3..6 of "ab\r\ncd" leaves "ab\r" and the insertion adds "\nq", so the CR comes from
  // the base and the LF from the edit, yet they must count as one CRLF.
  const std::vector<End> cases = {
      {"no edit, LF", "a\nb\n", {}},
      {"no break at all", "abc", {{{1, 1}, "xy"}}},
      {"lone CR of the base, LF inserted after the last line", "a\rb\r", {{{4, 4}, "c\nd"}}},
      {"CR ends one piece, LF starts the next", "a\r", {{{2, 2}, "\nxyz"}}},
      {"break at the very start", "\nabc", {{{4, 4}, "def"}}},
      {"inserted break first of its piece after a deleted range", "ab\r\ncd",
       {{{3, 6}, ""}, {{6, 6}, "\nq"}}},
      {"CRLF kept, text past it removed", "x\r\nyz", {{{3, 5}, ""}}},
      {"whole text removed", "abc\n", {{{0, 4}, ""}}},
      {"many pieces without a break after the last", "l1\r\nl2",
       {{{4, 4}, "a"}, {{5, 5}, "b"}, {{6, 6}, "c"}}},
  };
  for (const End& c : cases) {
    SCOPED_TRACE(c.name);
    Composition composition(c.base);
    ASSERT_FALSE(composition.apply(c.edits));
    const std::string whole = composition.text();
    const std::string end = composition.last_break();
    EXPECT_EQ(composition.size(), whole.size());
    // This has to stop the case: with a longer end, the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_LE(end.size(), whole.size());
    EXPECT_EQ(whole.substr(whole.size() - end.size()), end);
    EXPECT_EQ(end.empty(), whole.empty());
    // Both fallbacks are tried, so a tail that lost its break cannot agree with the whole text
    // merely because the fallback equals the real ending.
    for (const std::string_view otherwise : {"\n", "\r\n"})
      EXPECT_EQ(data::compact::line_ending_at(end, end.size(), otherwise),
                data::compact::line_ending_at(whole, whole.size(), otherwise));
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::compose

namespace hdl_engine::presentation::compose {
namespace {

// Rounds of many edits, each round against the text the last one left, agree with replacing
// the same spans back to front in a plain string.
TEST(Composition, ManyEditsInRoundsAgreeWithPlainReplacement) {
  std::uint64_t seed = 12345;
  // Yields a number in 0..bound-1 from a fixed seed, so a failing round can be repeated. The
  // multiplication wraps modulo 2^64 by design, and the shift drops the low bits, which vary least
  // in such a generator.
  const auto next = [&seed](std::uint64_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return bound == 0 ? 0 : (seed >> 33) % bound;
  };
  const std::string base = "module m;\n  logic a, b; //&id=x\nendmodule\n";
  Composition composition(base);
  std::string expected = base;
  for (int round = 0; round < 20; ++round) {
    std::vector<SourceEdit> edits;
    std::uint64_t at = 0;
    while (at <= expected.size() && edits.size() < 6) {
      const std::uint64_t start = at + next(8);
      if (start > expected.size()) break;
      const std::uint64_t end = std::min<std::uint64_t>(start + next(4), expected.size());
      edits.push_back({{start, end}, std::string(next(3), static_cast<char>('A' + round))});
      // Leaves at least one untouched byte between edits: after 2..4 the next one starts at 5 or
      // later. A round therefore holds no overlaps and is in ascending order, which the
      // back-to-front replacement below relies on.
      at = end + 1;
    }
    ASSERT_EQ(composition.apply(edits), std::nullopt);
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
      expected.replace(it->span.start, it->span.end - it->span.start, it->text);
    ASSERT_EQ(composition.text(), expected) << round;
  }
  // Twenty rounds collapse into one list in base offsets. Replaying it on the untouched base, last
  // edit first so that earlier offsets stay valid, must give the final text.
  std::string rebuilt = base;
  const std::vector<SourceEdit> back = composition.edits();
  for (auto it = back.rbegin(); it != back.rend(); ++it)
    rebuilt.replace(it->span.start, it->span.end - it->span.start, it->text);
  EXPECT_EQ(rebuilt, expected);
  EXPECT_EQ(composition.apply({{{0, expected.size() + 1}, ""}}),
            std::optional<std::string>("The edit exceeds the source."));
}

}  // namespace
}  // namespace hdl_engine::presentation::compose
