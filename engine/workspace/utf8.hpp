// The check the web build makes on request bytes before any JSON is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hdl_engine {

// None for valid UTF-8; else "invalid utf-8 sequence of N bytes from index I" (N by the
// maximal-subpart rule) or "incomplete utf-8 byte sequence from index I" when the bytes end
// inside a sequence that was valid so far.
std::optional<std::string> utf8_error(std::string_view bytes);

// The sequence that starts at bytes[i] (i < size): its length when well-formed; else the
// length of its maximal ill-formed subpart, and whether the bytes ended inside it.
struct Utf8Sequence {
  std::size_t length = 1;
  bool valid = false;
  bool truncated = false;
};
Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t i);

}  // namespace hdl_engine
