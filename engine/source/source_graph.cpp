// The source store: offset conversion and the splice of changes into the piece list.
#include "engine/source/source_graph.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace hdl_engine::source {
namespace {

constexpr const char* kOrderError = "Changes must be nonoverlapping and ordered in the base document";
constexpr const char* kSurrogateError = "Edit splits a UTF-16 surrogate pair";
constexpr const char* kBeyondEndError = "Edit offset exceeds document";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Counted per byte so that no byte sequence can make a walk run past the end of its text:
// a lead byte counts its character's UTF-16 units, a continuation byte none.
std::uint64_t utf16_units_of(char byte) {
  if (is_continuation(byte)) return 0;
  return static_cast<unsigned char>(byte) >= 0xF0 ? 2 : 1;
}

// The same count eight bytes at a time: every byte counts one, less the continuation bytes
// (10xxxxxx), plus one for each lead of four (11110xxx and above).
std::uint64_t count_utf16(std::string_view text) {
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t units = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    units += 8;
    if ((x & kHighs) == 0) continue;
    // The top bit of each byte, against the bits below it in the same byte.
    const std::uint64_t continuation = x & ~(x << 1) & kHighs;
    const std::uint64_t four = x & (x << 1) & (x << 2) & (x << 3) & kHighs;
    units -= static_cast<std::uint64_t>(__builtin_popcountll(continuation));
    units += static_cast<std::uint64_t>(__builtin_popcountll(four));
  }
  for (; i < n; ++i) units += utf16_units_of(p[i]);
  return units;
}

// Converts non-decreasing UTF-16 offsets in one forward pass: whole pieces are skipped by their
// cached lengths, and inside a piece the walk resumes where the previous offset stopped.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(const std::vector<Piece>& pieces) : pieces_(pieces) {}

  Result<std::uint64_t> to_byte(std::uint64_t offset) {
    while (index_ < pieces_.size() && units_before_ + pieces_[index_].utf16_length < offset) {
      units_before_ += pieces_[index_].utf16_length;
      bytes_before_ += pieces_[index_].byte_length;
      ++index_;
      inner_units_ = 0;
      inner_bytes_ = 0;
    }
    if (index_ == pieces_.size()) {
      if (offset == units_before_) return bytes_before_;
      return Error{kBeyondEndError};
    }
    const Piece& piece = pieces_[index_];
    const std::uint64_t target = offset - units_before_;
    // Equal counts mean every character is one byte and one unit.
    if (piece.utf16_length == piece.byte_length) return bytes_before_ + target;
    const std::string_view text = piece.view();
    std::uint64_t units = inner_units_;
    std::size_t bytes = inner_bytes_;
    while (units < target) units += utf16_units_of(text[bytes++]);
    if (units > target) return Error{kSurrogateError};
    while (bytes < text.size() && is_continuation(text[bytes])) ++bytes;
    inner_units_ = units;
    inner_bytes_ = bytes;
    return bytes_before_ + bytes;
  }

  // The piece the last offset fell in, and the byte offset where it starts.
  std::size_t piece_index() const { return index_; }
  std::uint64_t piece_start() const { return bytes_before_; }

 private:
  const std::vector<Piece>& pieces_;
  std::size_t index_ = 0;
  std::uint64_t units_before_ = 0;
  std::uint64_t bytes_before_ = 0;
  std::uint64_t inner_units_ = 0;
  std::size_t inner_bytes_ = 0;
};

struct ByteRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// Splices all changes in one forward pass over the pieces from `first` (which starts at byte
// `first_start` and is the first piece that can be touched). The result equals splicing the
// changes one at a time from the last to the first: the ids follow that order, so they are given
// out after the pass, once it is known which changes made an inserted piece and which a suffix.
void splice(std::vector<Piece>& pieces, std::uint64_t& next_id, const std::vector<Change>& changes,
            const std::vector<ByteRange>& ranges, std::size_t first, std::uint64_t first_start,
            SourceDelta& delta) {
  constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  struct Made {
    std::size_t slot;    // index in `middle`
    std::size_t change;  // the change whose splice makes the piece
    bool suffix;         // a split piece's rest rather than the inserted text
  };
  std::vector<Piece> middle;
  std::vector<Made> made;
  const std::size_t count = pieces.size();
  std::size_t j = first;
  std::uint64_t start = first_start;  // byte offset of piece j in the base text
  std::uint64_t cut = start;          // the part of piece j still to be placed starts here
  // kWhole while piece j is untouched; otherwise the latest change that cut it, which owns
  // the piece made from the rest.
  std::size_t owner = kWhole;

  auto end_of_piece = [&] { return start + pieces[j].byte_length; };
  auto slice = [&](std::uint64_t from, std::uint64_t to) {
    return pieces[j].view().substr(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - from));
  };
  auto make = [&](std::string_view text, std::size_t change, bool suffix) {
    made.push_back({middle.size(), change, suffix});
    middle.emplace_back(0, text);
  };
  auto next_piece = [&](std::uint64_t end) {
    start = end;
    ++j;
    cut = start;
    owner = kWhole;
  };
  auto place_rest = [&] {
    const std::uint64_t end = end_of_piece();
    if (owner == kWhole) {
      middle.push_back(std::move(pieces[j]));
    } else {
      make(slice(cut, end), owner, true);
    }
    next_piece(end);
  };

  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ByteRange range = ranges[i];
    while (j < count && end_of_piece() <= range.from) place_rest();
    bool id_kept = false;
    if (j < count && cut < range.from) {
      if (owner == kWhole) {
        middle.emplace_back(pieces[j].id, slice(cut, range.from));
        id_kept = true;
      } else {
        make(slice(cut, range.from), owner, true);
      }
    }
    if (!changes[i].insert.empty()) make(changes[i].insert, i, false);
    while (j < count && start < range.to) {
      if (owner == kWhole && !id_kept) delta.removed.push_back(pieces[j].id);
      const std::uint64_t end = end_of_piece();
      if (end > range.to) {
        cut = range.to;
        owner = i;
        break;
      }
      next_piece(end);
      id_kept = false;
    }
  }
  if (j < count && owner != kWhole) place_rest();

  // Pieces [first, j) become `middle`; the pieces after j stay where they are.
  const auto at = [&](std::size_t index) { return pieces.begin() + static_cast<std::ptrdiff_t>(index); };
  const std::size_t replaced = j - first;
  if (middle.size() > replaced) pieces.insert(at(j), middle.size() - replaced, Piece());
  std::move(middle.begin(), middle.end(), at(first));
  if (middle.size() < replaced) pieces.erase(at(first + middle.size()), at(j));

  // Later changes are spliced first, so they take the lower ids; within one change the
  // inserted text comes before the suffix.
  std::vector<std::uint64_t> first_id(changes.size(), 0);
  for (const Made& piece : made) ++first_id[piece.change];
  for (std::size_t i = changes.size(); i-- > 0;) {
    const std::uint64_t used = first_id[i];
    first_id[i] = next_id;
    next_id += used;
  }
  delta.inserted.reserve(made.size());
  for (const Made& piece : made) {
    const bool after_insert = piece.suffix && !changes[piece.change].insert.empty();
    const std::uint64_t id = first_id[piece.change] + (after_insert ? 1 : 0);
    pieces[first + piece.slot].id = id;
    delta.inserted.push_back(id);
  }
}

}  // namespace

Piece::Piece(std::uint64_t piece_id, std::shared_ptr<const std::string> piece_text)
    : id(piece_id), text(std::move(piece_text)) {
  byte_length = view().size();
  utf16_length = count_utf16(view());
}

Piece::Piece(std::uint64_t piece_id, std::string_view piece_text)
    : Piece(piece_id, std::make_shared<const std::string>(piece_text)) {}

SourceGraph::SourceGraph() { pieces_.emplace_back(1, std::string_view()); }

SourceGraph SourceGraph::create(std::string text) {
  SourceGraph graph;
  graph.bytes_ = text.size();
  graph.pieces_.front() = Piece(1, std::make_shared<const std::string>(std::move(text)));
  return graph;
}

std::string SourceGraph::text() const {
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes_));
  for (const Piece& piece : pieces_) text.append(piece.view());
  return text;
}

void SourceGraph::push_piece(std::vector<Piece>& list, std::string_view text) {
  if (text.empty()) return;
  list.emplace_back(next_piece_id_++, text);
}

Result<std::uint64_t> SourceGraph::utf16_to_byte(const std::vector<Piece>& pieces, std::uint64_t offset) {
  return Utf16Cursor(pieces).to_byte(offset);
}

Result<SourceDelta> SourceGraph::apply(std::uint64_t base_revision, const std::vector<Change>& changes) {
  if (base_revision != revision_) {
    return Error{"Revision conflict: expected " + std::to_string(revision_) + ", received " +
                 std::to_string(base_revision)};
  }
  // Everything is checked and converted before the pieces are touched, so a failure changes
  // nothing. The ordering check lets one forward cursor convert all offsets.
  std::vector<ByteRange> ranges;
  ranges.reserve(changes.size());
  Utf16Cursor cursor(pieces_);
  std::size_t first = 0;
  std::uint64_t first_start = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    if (change.from > change.to || (i > 0 && change.from < changes[i - 1].to)) return Error{kOrderError};
    Result<std::uint64_t> from = cursor.to_byte(change.from);
    if (!from.ok()) return Error{from.error()};
    if (i == 0) {
      first = cursor.piece_index();
      first_start = cursor.piece_start();
    }
    Result<std::uint64_t> to = cursor.to_byte(change.to);
    if (!to.ok()) return Error{to.error()};
    ranges.push_back({from.value(), to.value()});
  }

  SourceDelta delta;
  if (!changes.empty()) splice(pieces_, next_piece_id_, changes, ranges, first, first_start, delta);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bytes_ += changes[i].insert.size();
    bytes_ -= ranges[i].to - ranges[i].from;
  }
  ++revision_;
  delta.revision = revision_;
  delta.pieces = pieces_.size();
  delta.bytes = bytes_;
  return delta;
}

}  // namespace hdl_engine::source
