// How long two texts stay equal from their starts and from their ends: where an edit lies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace hdl_engine::text {

// The length of the longest common start of the two texts, in bytes.
inline std::size_t common_prefix(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 64;
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The length of the longest common end of the two texts, at most `limit` bytes.
inline std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kBlock = 64;
  const char* ae = a.data() + a.size();
  const char* be = b.data() + b.size();
  std::size_t s = 0;
  while (s + kBlock <= limit && std::memcmp(ae - s - kBlock, be - s - kBlock, kBlock) == 0)
    s += kBlock;
  while (s < limit &&
         ae[-1 - static_cast<std::ptrdiff_t>(s)] == be[-1 - static_cast<std::ptrdiff_t>(s)])
    ++s;
  return s;
}

}  // namespace hdl_engine::text
