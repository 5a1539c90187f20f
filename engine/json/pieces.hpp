// Byte-level pieces of JSON text for the writers that fill buffers through a pointer: which
// bytes need an escape (tested eight at a time), escaped copies and decimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hdl_engine::json {

// Words are read from memory low byte first: the first of eight bytes is the lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order of x86-64 and WebAssembly");

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080u;

inline std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// The top bit of each of the eight bytes (in memory order from the lowest) that needs a JSON
// escape: a control character, '"' or '\\'. The lowest bit set is exact, and so is whether any
// is: the borrows of these tests only spread above a byte that matched.
inline std::uint64_t escape_mask8(std::uint64_t x) {
  const std::uint64_t quote = x ^ (kByteOnes * '"');
  const std::uint64_t backslash = x ^ (kByteOnes * '\\');
  return (((quote - kByteOnes) & ~quote) | ((backslash - kByteOnes) & ~backslash) |
          ((x - kByteOnes * 0x20) & ~x)) &
         kByteHighs;
}

inline bool needs_escape8(std::uint64_t x) { return escape_mask8(x) != 0; }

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

inline std::uint32_t load4(const char* p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Copies a text to `p` unless a byte of it needs escaping; answers whether it did. Short
// texts (most names and tokens) go by a few overlapping loads and stores, never reading or
// writing outside the text's n bytes.
inline bool copy_plain(char* p, const char* text, std::size_t n) {
  if (n >= 8) {
    if (n <= 16) {
      const std::uint64_t head = load8(text);
      const std::uint64_t tail = load8(text + n - 8);
      if (needs_escape8(head) || needs_escape8(tail)) return false;
      std::memcpy(p, &head, 8);
      std::memcpy(p + n - 8, &tail, 8);
      return true;
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (needs_escape8(load8(text + i))) return false;
    if (needs_escape8(load8(text + n - 8))) return false;
    std::memcpy(p, text, n);
    return true;
  }
  if (n >= 4) {
    const std::uint32_t head = load4(text);
    const std::uint32_t tail = load4(text + n - 4);
    if (needs_escape8(head | (std::uint64_t{tail} << 32))) return false;
    std::memcpy(p, &head, 4);
    std::memcpy(p + n - 4, &tail, 4);
    return true;
  }
  if (n == 0) return true;
  // One to three bytes: the first, the middle and the last cover them; the other five bytes
  // of the word are a letter.
  const auto first = static_cast<unsigned char>(text[0]);
  const auto middle = static_cast<unsigned char>(text[n / 2]);
  const auto last = static_cast<unsigned char>(text[n - 1]);
  const std::uint64_t word = (kByteOnes * 'a' & ~std::uint64_t{0xFFFFFF}) | first |
                             (std::uint64_t{middle} << 8) | (std::uint64_t{last} << 16);
  if (needs_escape8(word)) return false;
  p[0] = static_cast<char>(first);
  p[n / 2] = static_cast<char>(middle);
  p[n - 1] = static_cast<char>(last);
  return true;
}

// Writes the text with the escapes of append_quoted, without the quotation marks: '"', '\\'
// and the short control escapes as two bytes, other control characters as \u00XX; at most six
// bytes a byte. Answers the end.
inline char* put_escaped(char* p, const char* text, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape_byte(c)) {
      *p++ = static_cast<char>(c);
      continue;
    }
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\t': *p++ = 't'; break;
      case '\n': *p++ = 'n'; break;
      case '\f': *p++ = 'f'; break;
      case '\r': *p++ = 'r'; break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 15];
    }
  }
  return p;
}

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of n, at most 20, written to end at `end`, two at a time; answers where
// they begin.
inline char* digits_before(char* end, std::uint64_t n) {
  char* p = end;
  while (n >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  return p;
}

inline constexpr std::uint64_t kPowersOfTen[20] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
    10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
    1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
    10000000000000000000u};

// How many decimal digits n has (one for 0): from its bit length, as floor(bits * log10 2)
// (1233 / 4096 is log10 2 a little under), plus one where n reaches the next power of ten.
inline std::size_t decimal_length(std::uint64_t n) {
  const auto bits = static_cast<std::size_t>(64 - __builtin_clzll(n | 1));
  const std::size_t below = (bits * 1233) >> 12;
  return below + ((n | 1) >= kPowersOfTen[below] ? 1 : 0);
}

// The decimal digits of n written at p; answers the end.
inline char* put_u64(char* p, std::uint64_t n) {
  char* const end = p + decimal_length(n);
  digits_before(end, n);
  return end;
}

}  // namespace hdl_engine::json
