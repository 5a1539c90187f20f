// What the last compaction of a document's own text found, kept for the next one: after a
// keystroke the text is compact again when it was before and the keystroke changed only the
// lines of one region (or unit) that hold no metadata, while every named object outside them
// reads as it did: every record, reference and marker is then the same, bound to the same
// objects on the same lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/source/span.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/syntax/taken_unit.hpp"

namespace hdl_engine::presentation::data::compact {

// What the named-object index reads of an outline's units, declarations, regions and
// assignments: each one's span and its texts, in outline order. Items are read in pieces, a
// unit's own item with its declarations or a region with its assignments, and a piece read
// once is shared by every later list whose outline holds the same read, moved to where it
// stands: a keystroke reads again only what its parse read again.
struct OutlineItems {
  struct Item {
    source::Span span;
    std::uint8_t tag = 0;
    // The item's texts, [begin, end) of its piece's `texts`.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  // Items as they stood when read. A region's piece holds its read stamp (0 for a unit's own
  // piece): the same stamp is the same read of the same texts.
  struct Piece {
    std::vector<Item> items;
    std::string texts;
    std::uint64_t stamp = 0;
  };
  // A piece moved by delta within its unit, with its size and the bounds [low, high] of its
  // items as read, so that passing it reads nothing of the piece.
  struct Part {
    std::shared_ptr<const Piece> piece;
    std::int64_t delta = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint32_t size = 0;
    std::uint64_t stamp = 0;
  };
  // One unit's parts (its own piece first), shared by the lists that hold the unit as read,
  // moved by delta; the bounds of its parts, moved within the unit; `id` is the unit's.
  struct Unit {
    std::uint64_t id = 0;
    std::shared_ptr<const std::vector<Part>> parts;
    std::int64_t delta = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
  };
  std::vector<Unit> units;
  // How many units and regions were taken from the list before.
  std::size_t copies = 0;

  static OutlineItems of(const model::SyntaxGraph& graph);
  // The same items, sharing what `earlier` (the items of an older parse) holds of the
  // outline as it was read: the units the outline's parse took over whole from the parse of
  // `earlier` (`taken`, in module order; none unless that parse was the one just before), and
  // the regions of the same read in units read again.
  static OutlineItems of(const model::SyntaxGraph& graph, const OutlineItems& earlier,
                         const std::vector<syntax::TakenUnit>& taken);
};

// A change confined to the lines of one region (or unit): [from, to) of the new text holds
// every token that differs, [from, to_then) of the old; z0..z1 are the zone's lines (z1_then
// in the old text), `grown` the change in length (modulo 2^64).
struct Confined {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t to_then = 0;
  std::uint64_t z0 = 0;
  std::uint64_t z1 = 0;
  std::uint64_t z1_then = 0;
  std::uint64_t grown = 0;

  // A span of the old text outside the changed tokens, in the new one.
  std::optional<source::Span> moved(source::Span span) const;
};

// The change from the text of `before` (outlined as `then`) to that of `after` (outlined as
// `outline`, whose items are `now`), when every token that differs lies on the lines of one
// region, else unit, whose lines hold nothing else, no metadata comment is among them, and
// every outline item outside those lines is the same, moved.
std::optional<Confined> confined(const lexer::TokenList& before, const OutlineItems& then,
                                 const lexer::TokenList& after, const model::SyntaxGraph& outline,
                                 const OutlineItems& now);

class KnownCompact {
 public:
  // Whether the derived text is compact by what the memo holds: its text, or one that differs
  // from it only on the lines of one region or unit, without metadata, its named objects
  // elsewhere as they were. When it is, the memo holds the derived text from then on.
  bool advance(const Derived& derived, bool vhdl);
  // What a compaction of the derived text with no edits of its own found.
  void remember(const Derived& derived, bool vhdl, bool compact);

 private:
  // The last text found compact, with its tokens and its outline's items.
  std::optional<lexer::TokenList> tokens_;
  std::shared_ptr<const OutlineItems> outline_;
  bool vhdl_ = false;
};

// normalize(derived, vhdl, {}): answered by the memo when it knows, else compacted and
// remembered.
Result<std::vector<SourceEdit>> normalize_own(const Derived& derived, bool vhdl,
                                              KnownCompact& known);

}  // namespace hdl_engine::presentation::data::compact
