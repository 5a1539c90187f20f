// Finding the first ill-formed UTF-8 sequence.
#include "engine/workspace/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace hdl_engine {

Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char lead = p[i];
  if (lead < 0x80) return {1, true, false};
  std::size_t width = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrowed for some leads
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  }
  std::size_t good = 1;  // bytes of the maximal subpart read so far
  if (width == 0) return {1, false, false};
  for (; good < width && i + good < n; ++good) {
    const unsigned char c = p[i + good];
    const unsigned char lo = good == 1 ? low : 0x80;
    const unsigned char hi = good == 1 ? high : 0xBF;
    if (c < lo || c > hi) break;
  }
  if (good == width) return {width, true, false};
  return {good, false, i + good == n};
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII, the usual text, eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (sequence.valid) {
      i += sequence.length;
      continue;
    }
    if (sequence.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(sequence.length) + " bytes from index " +
           std::to_string(i);
  }
  return std::nullopt;
}

}  // namespace hdl_engine
