// Tests of the source store: documented cases, atomic failure, shared texts, and a plain reference model.
#include "engine/source/source_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hdl_engine::source {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// SourceDelta; inside the unnamed namespace below it would not be found and failures would lose
// this readable form.
void PrintTo(const SourceDelta& delta, std::ostream* out) {
  auto ids = [out](const std::vector<std::uint64_t>& list) {
    *out << "[";
    for (std::size_t i = 0; i < list.size(); ++i) *out << (i ? ", " : "") << list[i];
    *out << "]";
  };
  *out << "{revision " << delta.revision << ", pieces " << delta.pieces << ", bytes " << delta.bytes
       << ", inserted ";
  ids(delta.inserted);
  *out << ", removed ";
  ids(delta.removed);
  *out << "}";
}

namespace {

using Ids = std::vector<std::uint64_t>;

// A piece reduced to its id and its characters. Piece holds its text through a shared pointer, so
// comparing that member would compare addresses; this copy compares contents and gives the real
// store and the plain model one common form.
struct Listed {
  std::uint64_t id = 0;
  std::string text;
  friend bool operator==(const Listed&, const Listed&) = default;
  friend void PrintTo(const Listed& piece, std::ostream* out) { *out << piece.id << ":\"" << piece.text << "\""; }
};

std::vector<Listed> listed(const SourceGraph& graph) {
  std::vector<Listed> out;
  for (const Piece& piece : graph.pieces()) out.push_back({piece.id, std::string(piece.view())});
  return out;
}

// U+1F600, four UTF-8 bytes and two UTF-16 units.
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kOrder = "Changes must be nonoverlapping and ordered in the base document";
const std::string kSplit = "Edit splits a UTF-16 surrogate pair";
const std::string kBeyond = "Edit offset exceeds document";

// One apply on a fresh graph, with either the expected error or the expected pieces and delta. The
// delta literals list revision, piece count, byte length, inserted ids and removed ids in that
// order.
struct ApplyCase {
  const char* name;
  std::string text;
  std::vector<std::vector<Change>> before = {};  // applied first, each at the current revision
  // Offsets count UTF-16 units of the text before this apply, for every change in the list; a
  // later change is not shifted by an earlier one.
  std::vector<Change> changes = {};
  std::uint64_t behind = 0;  // how far the base revision lags the graph's
  std::string error = {};    // empty when the apply succeeds
  std::vector<Listed> pieces = {};
  SourceDelta delta = {};
};

// Expected ids follow from changes being carried out last to first. For X and Y both inserted at 3
// in `abcdef`, Y goes first and takes 2, the cut-off `def` takes 3, and X then takes 4, which
// gives the order 1, 4, 2, 3. The left part of a split piece keeps its id and the right part gets
// a new one, so a piece that loses only its beginning is reported as removed and its remainder as
// inserted.
TEST(SourceGraphApply, MatchesTheDocumentedCases) {
  const std::vector<ApplyCase> cases = {
      {.name = "abc into an empty text keeps the empty piece first",
       .text = "",
       .changes = {{0, 0, "abc"}},
       .pieces = {{1, ""}, {2, "abc"}},
       .delta = {1, 2, 3, {2}, {}}},
      {.name = "a replacement inside a piece splits it",
       .text = "abcdef",
       .changes = {{1, 2, "X"}},
       .pieces = {{1, "a"}, {2, "X"}, {3, "cdef"}},
       .delta = {1, 3, 6, {2, 3}, {}}},
      {.name = "an empty change still splits",
       .text = "abcdef",
       .changes = {{3, 3, ""}},
       .pieces = {{1, "abc"}, {2, "def"}},
       .delta = {1, 2, 6, {2}, {}}},
      {.name = "two insertions at one point keep their order",
       .text = "abcdef",
       .changes = {{3, 3, "X"}, {3, 3, "Y"}},
       .pieces = {{1, "abc"}, {4, "X"}, {2, "Y"}, {3, "def"}},
       .delta = {1, 4, 8, {4, 2, 3}, {}}},
      {.name = "an empty change list advances the revision",
       .text = "abc",
       .changes = {},
       .pieces = {{1, "abc"}},
       .delta = {1, 1, 3, {}, {}}},
      {.name = "the offset after a surrogate pair is the byte after it",
       .text = "a" + kGrin + "b",
       .changes = {{3, 3, "X"}},
       .pieces = {{1, "a" + kGrin}, {2, "X"}, {3, "b"}},
       .delta = {1, 3, 7, {2, 3}, {}}},
      {.name = "an offset inside a surrogate pair", .text = "a" + kGrin + "b", .changes = {{2, 2, "X"}}, .error = kSplit},
      {.name = "changes out of order", .text = "abcdefgh", .changes = {{5, 7, ""}, {3, 4, ""}}, .error = kOrder},
      {.name = "from after to", .text = "abcdefgh", .changes = {{4, 3, ""}}, .error = kOrder},
      {.name = "adjacent changes",
       .text = "abcdefgh",
       .changes = {{3, 4, ""}, {4, 4, "Z"}},
       .pieces = {{1, "abc"}, {2, "Z"}, {3, "efgh"}},
       .delta = {1, 3, 8, {2, 3}, {}}},
      {.name = "an offset one past the end", .text = "abc", .changes = {{4, 4, "X"}}, .error = kBeyond},
      {.name = "the offset at the end is the byte length",
       .text = "abc",
       .changes = {{3, 3, "X"}},
       .pieces = {{1, "abc"}, {2, "X"}},
       .delta = {1, 2, 4, {2}, {}}},
      {.name = "a base revision one behind names the graph's first",
       .text = "abc",
       .before = {{}, {}},
       .changes = {{0, 0, "X"}},
       .behind = 1,
       .error = "Revision conflict: expected 2, received 1"},
      {.name = "the revision is checked before the changes",
       .text = "abc",
       .before = {{}},
       .changes = {{2, 1, ""}},
       .behind = 1,
       .error = "Revision conflict: expected 1, received 0"},
      {.name = "order is checked before conversion", .text = "abc", .changes = {{9, 8, ""}}, .error = kOrder},
      {.name = "from is converted before to",
       .text = "a" + kGrin,
       .changes = {{2, 9, ""}},
       .error = kSplit},
      {.name = "an earlier change's conversion wins over a later order error",
       .text = "abc",
       .changes = {{9, 9, ""}, {1, 1, ""}},
       .error = kBeyond},
      {.name = "a deletion across pieces removes the covered ones",
       .text = "abcdef",
       .before = {{{2, 2, "X"}}},
       .changes = {{1, 4, ""}},
       .pieces = {{1, "a"}, {4, "def"}},
       .delta = {2, 2, 4, {4}, {2, 3}}},
      {.name = "an insertion at a piece boundary splits nothing",
       .text = "abcdef",
       .before = {{{2, 2, "X"}}},
       .changes = {{3, 3, "Y"}},
       .pieces = {{1, "ab"}, {2, "X"}, {4, "Y"}, {3, "cdef"}},
       .delta = {2, 4, 8, {4}, {}}},
      {.name = "later changes take the lower ids",
       .text = "abcdefgh",
       .changes = {{1, 2, "X"}, {5, 5, ""}},
       .pieces = {{1, "a"}, {3, "X"}, {4, "cde"}, {2, "fgh"}},
       .delta = {1, 4, 8, {3, 4, 2}, {}}},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SourceGraph graph = SourceGraph::create(c.text);
    // Each preparatory apply advances the revision by one, even with an empty list, so the base
    // has to be read again every time.
    for (const std::vector<Change>& changes : c.before) ASSERT_TRUE(graph.apply(graph.revision(), changes).ok());
    // The subtraction is unsigned, so a case with `behind` set needs at least that many entries in
    // `before`. Two empty applies and a lag of 1 give a base of 1 against revision 2.
    const Result<SourceDelta> result = graph.apply(graph.revision() - c.behind, c.changes);
    // A refused case leaves its pieces and delta at their defaults, so it must not fall through to
    // the comparisons below.
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.delta);
    EXPECT_EQ(listed(graph), c.pieces);
  }
}

TEST(SourceGraphApply, FailureLeavesTheGraphUntouched) {
  SourceGraph graph = SourceGraph::create("ab" + kGrin + "cdef");
  // The second change runs first, so Y takes id 2 and `ef` 3, then X takes 4 and the part from b
  // to c takes 5; the next free id is 6. The varied ids and several pieces make a partial change
  // visible.
  ASSERT_TRUE(graph.apply(0, {{1, 1, "X"}, {5, 6, "Y"}}).ok());  // a X b 😀 c Y ef
  const std::string text = graph.text();
  const std::uint64_t revision = graph.revision();
  const std::uint64_t next_id = graph.next_piece_id();
  // A copy of the list, whose shared pointers keep the old texts alive for the address comparison
  // at the end.
  const std::vector<Piece> pieces = graph.pieces();

  struct Failure {
    const char* name;
    std::uint64_t base;
    std::vector<Change> changes;
  };
  // In the last three entries the first change is valid by itself, so a store that edited while
  // still checking would already have altered something when the second one fails. The pair now
  // occupies units 3 and 4, after a, X and b, which makes offset 4 fall inside it.
  const std::vector<Failure> failures = {
      {"revision conflict", revision + 1, {{0, 0, "Z"}}},
      {"second change out of order", revision, {{2, 3, "Z"}, {1, 1, "W"}}},
      {"second change past the end", revision, {{1, 1, "Z"}, {40, 40, ""}}},
      {"second change inside a surrogate pair", revision, {{0, 1, "Z"}, {4, 4, ""}}},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    EXPECT_FALSE(graph.apply(failure.base, failure.changes).ok());
    EXPECT_EQ(graph.revision(), revision);
    // Ids count as state too: a failed apply must not use any up, or later pieces would be
    // numbered differently.
    EXPECT_EQ(graph.next_piece_id(), next_id);
    EXPECT_EQ(graph.text(), text);
    ASSERT_EQ(graph.pieces().size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(graph.pieces()[i].id, pieces[i].id);
      // This compares the shared pointers, not the characters, so even rebuilding an equal text
      // would fail.
      EXPECT_EQ(graph.pieces()[i].text, pieces[i].text);
    }
  }
}

TEST(SourceGraphCopy, SharesPieceTextsAndChangesIndependently) {
  SourceGraph graph = SourceGraph::create("abcdef");
  ASSERT_TRUE(graph.apply(0, {{2, 2, "X"}}).ok());  // ab X cdef
  SourceGraph copy = graph;
  ASSERT_EQ(copy.pieces().size(), 3u);
  // Equal addresses show that copying the graph copies the piece list but not the texts behind it.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copy.pieces()[i].text.get(), graph.pieces()[i].text.get());

  // Deleting `a` leaves `b` as a new piece in the copy, while X and `cdef` are carried over as
  // they were. The original must notice nothing of this, neither in its text nor in its revision.
  ASSERT_TRUE(copy.apply(1, {{0, 1, ""}}).ok());
  EXPECT_EQ(graph.text(), "abXcdef");
  EXPECT_EQ(copy.text(), "bXcdef");
  EXPECT_EQ(graph.revision(), 1u);
  // The pieces the edit did not touch still share their texts with the original.
  ASSERT_EQ(copy.pieces().size(), 3u);
  EXPECT_EQ(copy.pieces()[1].text.get(), graph.pieces()[1].text.get());
  EXPECT_EQ(copy.pieces()[2].text.get(), graph.pieces()[2].text.get());
  // The copy gave up its reference to `ab` when its first piece was replaced, so the original is
  // the sole owner again.
  EXPECT_EQ(graph.pieces()[0].text.use_count(), 1);
}

TEST(SourceGraphPushPiece, NumbersNonEmptyTextsAndNeverReusesIds) {
  SourceGraph graph = SourceGraph::create("abc");
  std::vector<Piece> list;
  // An empty text adds no piece and uses no id: the counter stays at 2, the first number after the
  // initial piece.
  graph.push_piece(list, "");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(graph.next_piece_id(), 2u);
  graph.push_piece(list, "x" + kGrin);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 2u);
  EXPECT_EQ(list[0].view(), "x" + kGrin);
  EXPECT_EQ(graph.next_piece_id(), 3u);
  // The id given to a piece outside the graph is not handed out again.
  const Result<SourceDelta> delta = graph.apply(0, {{3, 3, "Z"}});
  ASSERT_TRUE(delta.ok());
  EXPECT_EQ(delta.value().inserted, Ids{3});
}

// A piece's UTF-16 length is counted eight bytes at a time: characters of every width at every
// place of texts up to forty bytes, against counting character by character.
TEST(SourceGraphPiece, Utf16LengthOfCharactersAtEveryPlace) {
  // Characters of one, two and three UTF-8 bytes take one UTF-16 unit; those of four bytes take a
  // surrogate pair, hence two.
  const std::pair<std::string, std::uint64_t> characters[] = {
      {"a", 1}, {"\xC3\xA9", 1}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 2}};
  for (std::size_t length = 0; length <= 40; ++length)
    for (std::size_t at = 0; at <= length; ++at)
      for (const auto& [character, units] : characters)
        for (const auto& [other, other_units] : characters) {
          std::string text;
          std::uint64_t expected = 0;
          // One character stands at position `at` among copies of another, which moves it across
          // the borders of the eight-byte blocks. When `at` equals `length` no position matches
          // and the text consists of the other character alone.
          for (std::size_t i = 0; i < length; ++i) {
            text += i == at ? character : other;
            expected += i == at ? units : other_units;
          }
          EXPECT_EQ(Piece(1, text).utf16_length, expected) << text;
        }
}

// The pieces hold 0, 5, 5 and 1 bytes and 0, 3, 2 and 1 units. Offset 3 is the border after the
// pair, at byte 5; offset 4 lies one two-byte character further, at byte 7; offset 6 is the end,
// at byte 11, and still valid. Offset 2 falls within the pair and 7 is past the end. The leading
// empty piece must not disturb offset 0.
TEST(SourceGraphUtf16ToByte, WalksAcrossPieces) {
  const std::vector<Piece> pieces = {Piece(1, ""), Piece(2, "a" + kGrin), Piece(3, "\xC3\xA9\xE2\x82\xAC"),
                                     Piece(4, "b")};
  struct Case {
    std::uint64_t offset;
    std::uint64_t byte;  // unused when error is set
    std::string error;
  };
  const std::vector<Case> cases = {
      {0, 0, ""}, {1, 1, ""}, {2, 0, kSplit}, {3, 5, ""},  {4, 7, ""},
      {5, 10, ""}, {6, 11, ""}, {7, 0, kBeyond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const Result<std::uint64_t> byte = SourceGraph::utf16_to_byte(pieces, c.offset);
    if (c.error.empty()) {
      ASSERT_TRUE(byte.ok()) << byte.error();
      EXPECT_EQ(byte.value(), c.byte);
    } else {
      ASSERT_FALSE(byte.ok());
      EXPECT_EQ(byte.error(), c.error);
    }
  }
}

// The store as plainly described: a character walk from the start for every offset, one rebuilt
// list per change from the last to the first, and inserted/removed found by comparing id lists.
struct PlainPiece {
  std::uint64_t id;
  std::string text;
};

struct PlainGraph {
  std::vector<PlainPiece> pieces;
  std::uint64_t revision = 0;
  // The initial piece takes id 1, even when its text is empty, so numbering goes on from 2.
  std::uint64_t next_id = 2;

  // Mirrors push_piece: an empty text gets neither a piece nor an id, which keeps the two id
  // counters in step.
  void push(std::vector<PlainPiece>& list, const std::string& text) {
    if (!text.empty()) list.push_back({next_id++, text});
  }
};

Result<std::uint64_t> plain_utf16_to_byte(const std::vector<PlainPiece>& pieces, std::uint64_t offset) {
  std::uint64_t units = 0;
  std::uint64_t bytes = 0;
  for (const PlainPiece& piece : pieces) {
    for (std::size_t i = 0; i < piece.text.size();) {
      // Tested before the character is consumed, so an offset on a boundary returns the bytes
      // counted so far.
      if (units == offset) return bytes;
      const unsigned char lead = static_cast<unsigned char>(piece.text[i]);
      // The lead byte alone gives the width, which relies on the text being valid UTF-8 and on no
      // character being spread over two pieces.
      const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      units += width == 4 ? 2 : 1;
      bytes += width;
      i += width;
      // Passing the offset without having met it happens only when a character adds two units. In
      // `a` followed by the grin, units go 0, 1, 3, so offset 2 is stepped over and reported as a
      // split.
      if (offset < units) return Error{kSplit};
    }
  }
  // The end of the text has no character after it, so the loop cannot return it; an entirely empty
  // text with offset 0 also ends up here.
  if (units == offset) return bytes;
  return Error{kBeyond};
}

// Checks everything first and edits afterwards, so an error returns before the graph has changed.
// The order of checks decides which message wins: the revision, then for each change in turn its
// order, its `from` and its `to`.
Result<SourceDelta> plain_apply(PlainGraph& graph, std::uint64_t base, const std::vector<Change>& changes) {
  if (base != graph.revision) {
    return Error{"Revision conflict: expected " + std::to_string(graph.revision) + ", received " +
                 std::to_string(base)};
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A start equal to the previous end is allowed, so adjacent changes and several insertions at
    // one point pass.
    if (changes[i].from > changes[i].to || (i > 0 && changes[i].from < changes[i - 1].to)) return Error{kOrder};
    const Result<std::uint64_t> from = plain_utf16_to_byte(graph.pieces, changes[i].from);
    if (!from.ok()) return Error{from.error()};
    const Result<std::uint64_t> to = plain_utf16_to_byte(graph.pieces, changes[i].to);
    if (!to.ok()) return Error{to.error()};
    ranges.emplace_back(from.value(), to.value());
  }
  Ids before;
  for (const PlainPiece& piece : graph.pieces) before.push_back(piece.id);
  // Going from last to first keeps the remaining byte ranges valid, since an edit moves only what
  // lies behind it. It also determines the ids: in `abcdefgh`, splitting at 5 gives `fgh` id 2
  // before X and `cde` take 3 and 4.
  for (std::size_t i = changes.size(); i-- > 0;) {
    const auto [from, to] = ranges[i];
    std::vector<PlainPiece> next;
    // Set once the inserted text has been placed, so a change that covers several pieces inserts
    // it only once.
    bool placed = false;
    std::uint64_t start = 0;
    for (const PlainPiece& piece : graph.pieces) {
      const std::uint64_t end = start + piece.text.size();
      // A piece that ends exactly at `from` counts as lying before the change. An insertion at a
      // border therefore splits nothing and goes after that piece, and an empty piece at offset 0
      // stays in front of text inserted there.
      if (end <= from) {
        next.push_back(piece);
      } else if (to <= start) {
        if (!placed) graph.push(next, changes[i].insert);
        placed = true;
        next.push_back(piece);
      } else {
        // The left part keeps the old id and bypasses `push`; only the insertion and the right
        // part draw new ids, in that order. A piece covered entirely meets neither condition and
        // drops out of the list. An empty insertion strictly inside a piece meets both, so it
        // still splits.
        if (start < from) next.push_back({piece.id, piece.text.substr(0, from - start)});
        if (!placed) graph.push(next, changes[i].insert);
        placed = true;
        if (to < end) graph.push(next, piece.text.substr(to - start));
      }
      start = end;
    }
    // A change reaching the end of the text may find no piece behind it, as when inserting at 3 in
    // `abc`, so the insertion is appended here.
    if (!placed) graph.push(next, changes[i].insert);
    graph.pieces = std::move(next);
  }
  // Advances once per successful apply, however many changes the list holds, including none.
  ++graph.revision;
  SourceDelta delta{graph.revision, graph.pieces.size(), 0, {}, {}};
  Ids after;
  for (const PlainPiece& piece : graph.pieces) {
    delta.bytes += piece.text.size();
    after.push_back(piece.id);
  }
  // Ids are collected in document order rather than by number, which is why a delta can list 4, 2,
  // 3. The removed ids likewise follow the order of the old list.
  for (std::uint64_t id : after) {
    if (std::find(before.begin(), before.end(), id) == before.end()) delta.inserted.push_back(id);
  }
  for (std::uint64_t id : before) {
    if (std::find(after.begin(), after.end(), id) == after.end()) delta.removed.push_back(id);
  }
  return delta;
}

std::vector<Listed> listed(const PlainGraph& graph) {
  std::vector<Listed> out;
  for (const PlainPiece& piece : graph.pieces) out.push_back({piece.id, piece.text});
  return out;
}

// Deterministic on every platform: no standard distributions.
class Random {
 public:
  // `bound` must not be zero. Taking the remainder of the engine's output gives the same draws
  // everywhere, because the standard fixes the sequence of mt19937_64.
  std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }
  bool percent(std::uint64_t chance) { return below(100) < chance; }

 private:
  // The fixed seed makes each run repeat the same sequences, so the sequence and step numbers in a
  // failure trace are enough to find it again.
  std::mt19937_64 engine_{1101};
};

std::string random_text(Random& random, std::uint64_t characters) {
  // Mixes characters of one to four bytes so that byte and UTF-16 offsets drift apart.
  static const std::vector<std::string> alphabet = {"a", "b", "\n", "\xC3\xA9", "\xE2\x82\xAC", kGrin};
  std::string text;
  for (std::uint64_t i = 0; i < characters; ++i) text += alphabet[random.below(alphabet.size())];
  return text;
}

// UTF-16 offsets of the character boundaries of a text, and its length in units (the last one).
std::vector<std::uint64_t> boundaries(const std::string& text) {
  // Offset 0 is a boundary even of an empty text, so callers can use `back()` without a check. For
  // `a` followed by the grin the result is 0, 1, 3.
  std::vector<std::uint64_t> out = {0};
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the top bits 10 and belong to a character already counted at its
    // lead byte.
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
    out.push_back(units);
  }
  return out;
}

// Builds up to three changes, mostly valid ones, with a small share of bad offsets and bad order
// so that the refusals are compared as well.
std::vector<Change> random_changes(Random& random, const std::string& text) {
  const std::vector<std::uint64_t> valid = boundaries(text);
  const std::uint64_t length = valid.back();
  auto offset = [&]() -> std::uint64_t {
    // The bound of length + 2 lets the draw reach length + 1, exactly one past the end.
    if (random.percent(10)) return random.below(length + 2);  // may split a pair or pass the end
    if (random.percent(15)) return random.percent(50) ? 0 : length;
    return valid[random.below(valid.size())];
  };
  const std::uint64_t count = random.below(4);
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t i = 0; i < 2 * count; ++i) offsets.push_back(offset());
  // Sorting and then pairing neighbours yields ordered ranges without overlap: 1, 4, 4, 6 becomes
  // 1 to 4 and 4 to 6.
  std::sort(offsets.begin(), offsets.end());
  std::vector<Change> changes;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Mostly insertions, so that texts and piece lists grow over a sequence.
    const std::uint64_t to = random.percent(60) ? offsets[2 * i] : offsets[2 * i + 1];
    changes.push_back({offsets[2 * i], to, random_text(random, random.below(3))});
  }
  // Deliberately disturbs the order, either inside the first change or between the first two.
  // Equal offsets may leave the list valid, so the plain model decides whether an error is due.
  if (count > 0 && random.percent(5)) {
    std::swap(changes[0].from, changes[0].to);
  } else if (count > 1 && random.percent(5)) {
    std::swap(changes[0], changes[1]);
  }
  return changes;
}

// Runs the store and the plain model side by side on the same changes and demands equal results,
// errors, pieces, revisions and next ids after each step. A refused step is compared too, and the
// sequence then goes on from the unchanged state.
TEST(SourceGraphOracle, AgreesWithThePlainWalkAndComparison) {
  Random random;
  for (int sequence = 0; sequence < 3000; ++sequence) {
    const std::string initial = random.percent(15) ? "" : random_text(random, random.below(16));
    SourceGraph graph = SourceGraph::create(initial);
    PlainGraph plain{{{1, initial}}};
    for (int step = 0; step < 16; ++step) {
      SCOPED_TRACE("sequence " + std::to_string(sequence) + " step " + std::to_string(step));
      const std::vector<Change> changes = random_changes(random, graph.text());
      // Now and then the base is one ahead of the graph, which both sides must refuse with the
      // same message.
      const std::uint64_t base = graph.revision() + (random.percent(3) ? 1 : 0);
      const Result<SourceDelta> got = graph.apply(base, changes);
      const Result<SourceDelta> want = plain_apply(plain, base, changes);
      ASSERT_EQ(got.ok(), want.ok());
      if (want.ok()) {
        ASSERT_EQ(got.value(), want.value());
      } else {
        ASSERT_EQ(got.error(), want.error());
      }
      ASSERT_EQ(listed(graph), listed(plain));
      ASSERT_EQ(graph.revision(), plain.revision);
      ASSERT_EQ(graph.next_piece_id(), plain.next_id);
      ASSERT_EQ(graph.byte_length(), graph.text().size());
    }
    const std::uint64_t length = boundaries(graph.text()).back();
    // Tries each offset of the final text, including those inside pairs, and one past the end.
    for (std::uint64_t offset = 0; offset <= length + 1; ++offset) {
      const Result<std::uint64_t> got = SourceGraph::utf16_to_byte(graph.pieces(), offset);
      const Result<std::uint64_t> want = plain_utf16_to_byte(plain.pieces, offset);
      ASSERT_EQ(got.ok(), want.ok()) << "offset " << offset;
      if (want.ok()) {
        ASSERT_EQ(got.value(), want.value()) << "offset " << offset;
      } else {
        ASSERT_EQ(got.error(), want.error()) << "offset " << offset;
      }
    }
  }
}

}  // namespace
}  // namespace hdl_engine::source
