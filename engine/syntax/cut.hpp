// The one checked way to cut a span out of a text.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/source/span.hpp"

namespace hdl_engine::syntax {

// The text of the span, or the empty text when the span is reversed or reaches past the text:
// a span from another revision must never read outside the text it is applied to.
inline std::string_view cut(std::string_view text, source::Span span) {
  if (span.start > span.end || span.end > text.size()) return {};
  return text.substr(static_cast<std::size_t>(span.start),
                     static_cast<std::size_t>(span.end - span.start));
}

}  // namespace hdl_engine::syntax
