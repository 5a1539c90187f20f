// Which bytes a JSON string must escape, tested eight at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hdl_engine::json {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080u;

inline std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Whether any of the eight bytes needs a JSON escape: a control character, '"' or '\\'.
// Exact: the borrows of these tests only spread above a byte that matched.
inline bool needs_escape8(std::uint64_t x) {
  const std::uint64_t quote = x ^ (kByteOnes * '"');
  const std::uint64_t backslash = x ^ (kByteOnes * '\\');
  return (((quote - kByteOnes) & ~quote) | ((backslash - kByteOnes) & ~backslash) |
          ((x - kByteOnes * 0x20) & ~x)) &
         kByteHighs;
}

inline bool needs_escape_byte(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any byte of the text needs an escape.
inline bool needs_escape(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (needs_escape8(load8(p + i))) return true;
  for (; i < n; ++i)
    if (needs_escape_byte(static_cast<unsigned char>(p[i]))) return true;
  return false;
}

}  // namespace hdl_engine::json
