// A source text seen through a set of edits: pieces of the untouched text and inserted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation::compose {

// Bytes start to end of the base text, or owned text (never empty).
struct Segment {
  bool inserted = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;  // inserted pieces only

  static Segment base(std::uint64_t start, std::uint64_t end) { return {false, start, end, {}}; }
  static Segment insertion(std::string text) { return {true, 0, 0, std::move(text)}; }
  friend bool operator==(const Segment&, const Segment&) = default;
};

// The base text is borrowed and must outlive the composition; only inserted text is owned.
class Composition {
 public:
  explicit Composition(std::string_view base);

  // Applies the edits as one change; their spans address the text as rendered now. After a
  // failure the composition is left part-changed and should be discarded.
  std::optional<std::string> apply(std::vector<SourceEdit> edits);
  std::string text() const;
  // The rendered text's length, and its end from the byte before its last line break (all of
  // it when it has none): what the ending of a line written at the end reads.
  std::uint64_t size() const;
  std::string last_break() const;
  std::string_view value(const Segment& segment) const;
  // Where a span of the base text lies in the rendered text, when all of it survived.
  std::optional<source::Span> map_span(source::Span span) const;
  // Edits against the base text: ascending, touching changes merged, restorations left out.
  std::vector<SourceEdit> edits() const;
  // The index of the piece starting at this rendered offset, splitting one when needed.
  Result<std::size_t> split(std::uint64_t offset);

  const std::vector<Segment>& pieces() const { return pieces_; }

 private:
  std::string_view base_;
  std::vector<Segment> pieces_;
};

}  // namespace hdl_engine::presentation::compose
