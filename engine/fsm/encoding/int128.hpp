// Signed 128-bit integers of constant arithmetic, with every overflow caught.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#if !defined(__SIZEOF_INT128__)
#error "constant arithmetic needs the compiler's 128-bit integers"
#endif

namespace hdl_engine::fsm::encoding {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

inline constexpr Int128 int128_max = static_cast<Int128>(~static_cast<UInt128>(0) >> 1);
inline constexpr Int128 int128_min = -int128_max - 1;

inline std::optional<Int128> checked_add(Int128 a, Int128 b) {
  Int128 r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<Int128> checked_sub(Int128 a, Int128 b) {
  Int128 r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Magnitudes compared by hand: clang lowers a signed 128-bit __builtin_mul_overflow to a
// compiler-rt routine that libgcc lacks, which would break the sanitizer builds' link.
inline std::optional<Int128> checked_mul(Int128 a, Int128 b) {
  if (a == 0 || b == 0) return Int128{0};
  const bool negative = (a < 0) != (b < 0);
  const UInt128 ua = a < 0 ? UInt128{0} - static_cast<UInt128>(a) : static_cast<UInt128>(a);
  const UInt128 ub = b < 0 ? UInt128{0} - static_cast<UInt128>(b) : static_cast<UInt128>(b);
  const UInt128 limit = static_cast<UInt128>(int128_max) + (negative ? 1 : 0);
  if (ua > limit / ub) return std::nullopt;
  const UInt128 product = ua * ub;
  return negative ? static_cast<Int128>(UInt128{0} - product) : static_cast<Int128>(product);
}

// base ** exponent by repeated squaring. Only the squares that a later exponent bit still
// uses are computed, so a power that fits never fails on a square it does not need.
inline std::optional<Int128> checked_pow(Int128 base, std::uint64_t exponent) {
  Int128 result = 1;
  while (exponent != 0) {
    if (exponent & 1) {
      const auto next = checked_mul(result, base);
      if (!next) return std::nullopt;
      result = *next;
    }
    exponent >>= 1;
    if (exponent == 0) break;
    const auto square = checked_mul(base, base);
    if (!square) return std::nullopt;
    base = *square;
  }
  return result;
}

// Decimal text, with a leading "-" when negative.
inline std::string to_string(Int128 value) {
  UInt128 magnitude =
      value < 0 ? UInt128{0} - static_cast<UInt128>(value) : static_cast<UInt128>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace hdl_engine::fsm::encoding
