// The check the web build makes on request bytes before any JSON is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hdl_engine {

// None for valid UTF-8; else "invalid utf-8 sequence of N bytes from index I" (N by the
// maximal-subpart rule) or "incomplete utf-8 byte sequence from index I" when the bytes end
// inside a sequence that was valid so far.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace hdl_engine
