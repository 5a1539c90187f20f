// Composition of source edits: applied back to front over a piece list, turned back into edits.
#include "engine/presentation/compose/composition.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace hdl_engine::presentation::compose {
namespace {

// Keeps an edited text as a list of pieces, each a range of the base text or an inserted string.
// apply rebuilds the list in one pass, with offsets in the text as it stood before that call, so
// calls can follow one another. map_span and edits lead from the pieces back to base coordinates,
// which works because cutting and dropping leave the base pieces in base order. The base is held
// as a view and must outlive the object. Cuts are refused before a UTF-8 continuation byte, whose
// top bits are 10.
bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::uint64_t length(const Segment& segment) {
  return segment.inserted ? segment.text.size() : segment.end - segment.start;
}

}  // namespace

Composition::Composition(std::string_view base) : base_(base) {
  pieces_.push_back(Segment::base(0, base.size()));
}

std::string_view Composition::value(const Segment& segment) const {
  if (segment.inserted) return segment.text;
  return base_.substr(segment.start, segment.end - segment.start);
}

std::string Composition::text() const {
  std::string out;
  std::uint64_t size = 0;
  for (const Segment& piece : pieces_) size += length(piece);
  out.reserve(size);
  for (const Segment& piece : pieces_) out += value(piece);
  return out;
}

std::uint64_t Composition::size() const {
  std::uint64_t size = 0;
  for (const Segment& piece : pieces_) size += length(piece);
  return size;
}

// Gives the text from the last line break to the end, with the byte before the break when there is
// one. Without a break the whole text comes back. Pieces are walked from the back because the pair
// may be divided: "a\r" followed by "\nb" gives "\r\nb".
std::string Composition::last_break() const {
  std::string tail;
  bool found = false;
  for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece) {
    const std::string_view part = value(*piece);
    if (found) {
      // The byte before the break, which tells a CR LF pair from a lone LF.
      if (!part.empty()) {
        tail.insert(0, 1, part.back());
        break;
      }
      continue;
    }
    const std::size_t at = part.find_last_of("\r\n");
    if (at == std::string_view::npos) {
      tail.insert(0, part);
      continue;
    }
    found = true;
    tail.insert(0, part.substr(at > 0 ? at - 1 : at));
    if (at > 0) break;
  }
  return tail;
}

// Gives the index of the piece that starts at the offset, cutting a piece in two when the offset
// falls inside it. With pieces of 4 and 6 bytes, offset 7 cuts the second after 3 bytes and gives
// 2. A cut shifts the indices of the later pieces.
Result<std::size_t> Composition::split(std::uint64_t offset) {
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const std::uint64_t size = length(pieces_[i]);
    if (offset == at) return i;
    if (offset > at && offset < at + size) {
      const std::uint64_t cut = offset - at;
      const std::string_view text = value(pieces_[i]);
      if (continuation(text[cut])) return Error{"An edit splits a Unicode character."};
      Segment first = pieces_[i];
      Segment second = pieces_[i];
      if (first.inserted) {
        first.text = std::string(text.substr(0, cut));
        second.text = std::string(text.substr(cut));
      } else {
        first.end = first.start + cut;
        second.start = first.end;
      }
      pieces_[i] = std::move(first);
      pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(second));
      return i + 1;
    }
    at += size;
  }
  // The end of the text is a valid offset and gives the index past the last piece.
  if (offset == at) return pieces_.size();
  return Error{"The edit exceeds the source."};
}

std::optional<std::string> Composition::apply(std::vector<SourceEdit> edits) {
  // The sort is stable, so insertions at one offset keep the order they were given in. An
  // insertion at 5 comes before a replacement of [5,8).
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    if (a.span.start != b.span.start) return a.span.start < b.span.start;
    return a.span.end < b.span.end;
  });
  // Edits that merely touch are allowed. Comparing neighbours is enough, because the edits are
  // sorted by start and reversed ranges are refused next. Both checks run before any piece is
  // moved; a failure further down leaves the list partly moved out, so the object must then be
  // dropped, as combine does.
  for (std::size_t k = 1; k < edits.size(); ++k)
    if (edits[k].span.start < edits[k - 1].span.end)
      return std::string("Diagram edits overlap. Refresh the source before retrying.");
  for (const SourceEdit& edit : edits)
    if (edit.span.end < edit.span.start) return std::string("The edit range is reversed.");
  // One pass over the pieces: those before an edit are kept, those inside it dropped, a piece
  // across an edit boundary cut there. Per-edit splicing would be quadratic in the edits.
  std::vector<Segment> out;
  // An edit adds at most two pieces: replacing the middle of one piece leaves its head, the new
  // text and its tail.
  out.reserve(pieces_.size() + 2 * edits.size());
  std::size_t next = 0;
  std::optional<Segment> current;  // the piece at `at`, perhaps a cut one
  // Counts bytes of the text before this call. Inserted text does not advance it, so all the edits
  // share one set of offsets.
  std::uint64_t at = 0;
  const auto load = [&]() -> bool {
    if (!current) {
      if (next == pieces_.size()) return false;
      current = std::move(pieces_[next++]);
    }
    return true;
  };
  // Cuts the current piece `cut` bytes in: the first part is handed back, the rest stays.
  const auto cut_current = [&](std::uint64_t cut) -> Result<Segment> {
    const std::string_view text = value(*current);
    if (continuation(text[cut])) return Error{"An edit splits a Unicode character."};
    Segment first = *current;
    if (first.inserted) {
      // The view points into the current piece's own string, so the head is copied out before that
      // string is overwritten.
      first.text = std::string(text.substr(0, cut));
      current->text = std::string(text.substr(cut));
    } else {
      first.end = first.start + cut;
      current->start = first.end;
    }
    return first;
  };
  for (SourceEdit& edit : edits) {
    while (at < edit.span.start) {
      if (!load()) return std::string("The edit exceeds the source.");
      const std::uint64_t size = length(*current);
      if (at + size <= edit.span.start) {
        out.push_back(std::move(*current));
        current.reset();
        at += size;
        continue;
      }
      // The edit starts strictly inside the piece, so the cut is above zero and below its size,
      // and the byte tested there exists.
      auto first = cut_current(edit.span.start - at);
      if (!first.ok()) return first.error();
      out.push_back(std::move(first.value()));
      at = edit.span.start;
    }
    // Does not run for a pure insertion, whose text then goes in before the piece at this offset.
    while (at < edit.span.end) {
      if (!load()) return std::string("The edit exceeds the source.");
      const std::uint64_t size = length(*current);
      if (at + size <= edit.span.end) {
        current.reset();
        at += size;
        continue;
      }
      // The head handed back is discarded, as it lies inside the edit; the call is needed to
      // shorten the current piece and to check the character boundary.
      auto first = cut_current(edit.span.end - at);
      if (!first.ok()) return first.error();
      at = edit.span.end;
    }
    if (!edit.text.empty()) out.push_back(Segment::insertion(std::move(edit.text)));
  }
  // The rest of a cut piece must go in before the pieces not yet loaded.
  if (current) out.push_back(std::move(*current));
  for (; next < pieces_.size(); ++next) out.push_back(std::move(pieces_[next]));
  pieces_ = std::move(out);
  return std::nullopt;
}

// Maps a base range to the current text, if all its bytes are still there. Text inserted within
// the range is included in the result: with 2 bytes inserted at 3, [1,5) becomes [1,7). An empty
// or reversed range gives nothing.
std::optional<source::Span> Composition::map_span(source::Span span) const {
  if (span.start >= span.end) return std::nullopt;
  std::uint64_t at = 0;
  std::uint64_t covered = 0;
  std::optional<std::uint64_t> first;
  std::uint64_t last = 0;
  for (const Segment& piece : pieces_) {
    if (!piece.inserted) {
      const std::uint64_t lo = std::max(piece.start, span.start);
      const std::uint64_t hi = std::min(piece.end, span.end);
      if (lo < hi) {
        covered += hi - lo;
        if (!first) first = at + (lo - piece.start);
        last = at + (hi - piece.start);
      }
    }
    at += length(piece);
  }
  // A deleted or replaced base byte leaves the covered count short, even when both ends of the
  // range survive.
  if (!first || covered != span.end - span.start) return std::nullopt;
  return source::Span{*first, last};
}

// Gives one edit for each gap between base pieces whose text differs from the base there. Inserted
// pieces in one gap are joined, and replacing "cd" with "cd" gives no edit.
std::vector<SourceEdit> Composition::edits() const {
  std::vector<SourceEdit> out;
  std::uint64_t cursor = 0;
  std::string pending;
  const auto flush = [&](std::uint64_t until) {
    if (pending != base_.substr(cursor, until - cursor))
      out.push_back({{cursor, until}, std::move(pending)});
    // The string may have been moved from, so clearing it gives it a known empty state for the
    // next gap.
    pending.clear();
  };
  for (const Segment& piece : pieces_) {
    if (piece.inserted) {
      pending += piece.text;
      continue;
    }
    flush(piece.start);
    cursor = piece.end;
  }
  // Covers the gap after the last base piece, where text was added or removed at the end.
  flush(base_.size());
  return out;
}

}  // namespace hdl_engine::presentation::compose
