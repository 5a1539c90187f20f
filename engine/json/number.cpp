// Shortest round-trip formatting of doubles (Schubfach) and correctly rounded decimal reading.
#include "engine/json/number.hpp"
#include "engine/json/pieces.hpp"

#include <bit>
#include <cstring>

namespace hdl_engine::json {
namespace {

// ---------------------------------------------------------------------------------------------
// 128-bit arithmetic

struct U128 {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

constexpr U128 mul64_portable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t p0 = a_lo * b_lo, p1 = a_lo * b_hi, p2 = a_hi * b_lo, p3 = a_hi * b_hi;
  const std::uint64_t mid = (p0 >> 32) + (p1 & 0xFFFFFFFFu) + (p2 & 0xFFFFFFFFu);
  return {p3 + (p1 >> 32) + (p2 >> 32) + (mid >> 32), (mid << 32) | (p0 & 0xFFFFFFFFu)};
}
static_assert(mul64_portable(~0ull, ~0ull).hi == ~1ull && mul64_portable(~0ull, ~0ull).lo == 1);
static_assert(mul64_portable(1ull << 32, 1ull << 32).hi == 1 && mul64_portable(3, 5).lo == 15);

inline U128 mul64(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 native_u128;
  const native_u128 p = static_cast<native_u128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  return mul64_portable(a, b);
#endif
}

inline int bit_length(U128 m) {
  return m.hi != 0 ? 128 - std::countl_zero(m.hi) : 64 - std::countl_zero(m.lo);
}

// m >> s for 0 < s < 128, low 64 bits only (callers keep the result below 2^64).
inline std::uint64_t shift_right_low(U128 m, int s) {
  if (s >= 64) return m.hi >> (s - 64);
  return (m.lo >> s) | (m.hi << (64 - s));
}

// Whether any of the s lowest bits of m is set, 0 <= s <= 128.
inline bool low_bits_nonzero(U128 m, int s) {
  if (s <= 0) return false;
  if (s >= 128) return (m.hi | m.lo) != 0;
  if (s >= 64) return m.lo != 0 || (s > 64 && (m.hi << (128 - s)) != 0);
  return (m.lo << (64 - s)) != 0;
}

// ---------------------------------------------------------------------------------------------
// Powers of ten as 128-bit significands: entry m holds floor(10^m * 2^(127 - floor(log2 10^m))),
// so its top bit is set. Computed at compile time from exact integers.

constexpr int kMinPow10 = -342;  // reading: 19 digits times 10^-342 reaches below the subnormals
constexpr int kMaxPow10 = 324;   // formatting: 10^-k for the smallest subnormal

// floor(log2(10^m)); the table builder checks it against exact bit lengths.
constexpr int floor_log2_pow10(int m) { return (m * 1741647) >> 19; }
// floor(log10(2^q)) and floor(log10(3/4 * 2^q)), exact for |q| <= 1100.
constexpr int floor_log10_pow2(int q) { return (q * 315653) >> 20; }
constexpr int floor_log10_three_quarters_pow2(int q) { return (q * 315653 - 131008) >> 20; }

struct PowerTable {
  U128 entries[kMaxPow10 - kMinPow10 + 1];
  bool log_formula_exact = true;
};

// The top 128 bits (floor) of a little-endian number of 32-bit limbs.
constexpr U128 top_128_bits(const std::uint32_t* limbs, int used, int* bits_out) {
  int bits = 32 * used;
  for (std::uint32_t top = limbs[used - 1]; (top & 0x80000000u) == 0; top <<= 1) --bits;
  *bits_out = bits;
  std::uint32_t words[4] = {};
  for (int w = 0; w < 4; ++w) {
    // word w holds bits [base, base + 32) of the number; base is negative for short numbers
    const int base = bits - 128 + 32 * w;
    const int index = base >= 0 ? base / 32 : -((-base + 31) / 32);
    const int offset = base - 32 * index;
    const std::uint64_t lower = index >= 0 && index < used ? limbs[index] : 0;
    const std::uint64_t upper = index + 1 >= 0 && index + 1 < used ? limbs[index + 1] : 0;
    words[w] = static_cast<std::uint32_t>((lower | (upper << 32)) >> offset);
  }
  return {(std::uint64_t{words[3]} << 32) | words[2], (std::uint64_t{words[1]} << 32) | words[0]};
}

constexpr PowerTable make_power_table() {
  PowerTable table{};
  // 10^m = 5^m * 2^m: the significand of 10^m is that of 5^m.
  std::uint32_t pow5[26] = {1};
  int used = 1;
  for (int m = 0; m <= kMaxPow10; ++m) {
    if (m > 0) {
      std::uint64_t carry = 0;
      for (int i = 0; i < used; ++i) {
        const std::uint64_t product = std::uint64_t{pow5[i]} * 5 + carry;
        pow5[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
      }
      if (carry != 0) pow5[used++] = static_cast<std::uint32_t>(carry);
    }
    int bits = 0;
    table.entries[m - kMinPow10] = top_128_bits(pow5, used, &bits);
    if (floor_log2_pow10(m) != m + bits - 1) table.log_formula_exact = false;
  }
  // 10^-n = 2^-n / 5^n. floor(floor(x) / 5) == floor(x / 5), so dividing one large power of two
  // by 5 again and again yields floor(2^959 / 5^n) exactly for every n.
  std::uint32_t quotient[30] = {};
  quotient[29] = 0x80000000u;
  for (int n = 1; n <= -kMinPow10; ++n) {
    std::uint64_t remainder = 0;
    for (int i = 29; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | quotient[i];
      quotient[i] = static_cast<std::uint32_t>(current / 5);
      remainder = current % 5;
    }
    int top = 30;
    while (quotient[top - 1] == 0) --top;
    int bits = 0;
    table.entries[-n - kMinPow10] = top_128_bits(quotient, top, &bits);
    // 5^n lies strictly between 2^(L-1) and 2^L with L = 959 - bits + 1 here.
    const int pow5_bits = 959 - bits + 1;
    if (floor_log2_pow10(-n) != -n - pow5_bits) table.log_formula_exact = false;
  }
  return table;
}

constexpr PowerTable kPowers = make_power_table();
static_assert(kPowers.log_formula_exact);
static_assert(kPowers.entries[0 - kMinPow10].hi == 0x8000000000000000u);
static_assert(kPowers.entries[1 - kMinPow10].hi == 0xA000000000000000u);
static_assert(kPowers.entries[-1 - kMinPow10].hi == 0xCCCCCCCCCCCCCCCCu);

inline U128 power_of_ten(int m) { return kPowers.entries[m - kMinPow10]; }

// ---------------------------------------------------------------------------------------------
// Shortest digits

inline std::uint64_t to_bits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;

// g * cp / 2^128 rounded to odd. g exceeds the exact power of ten by less than one, which moves
// the product by less than 2^60; the sticky bit looks only at the 64 bits right below the unit,
// relying on the method's error analysis: within the double range a product that is not an
// integer stays further than that from every integer.
inline std::uint64_t round_to_odd(U128 g, std::uint64_t cp) {
  const U128 low = mul64(cp, g.lo);
  const U128 high = mul64(cp, g.hi);
  const std::uint64_t middle = high.lo + low.hi;
  const std::uint64_t carry = middle < high.lo ? 1 : 0;
  return (high.hi + carry) | (middle != 0 ? 1 : 0);
}

inline Decimal strip_trailing_zeros(std::uint64_t digits, int exponent) {
  while (digits % 100 == 0) {
    digits /= 100;
    exponent += 2;
  }
  if (digits % 10 == 0) {
    digits /= 10;
    exponent += 1;
  }
  return {digits, exponent};
}

}  // namespace

Decimal shortest_decimal(double v) {
  const std::uint64_t bits = to_bits(v);
  const std::uint64_t fraction = bits & kMantissaMask;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0x7FF || (biased == 0 && fraction == 0)) return {};

  const std::uint64_t c = biased == 0 ? fraction : fraction | kHiddenBit;
  const int q = biased == 0 ? -1074 : biased - 1075;

  // Whole numbers below 2^53: no other decimal within half a unit is shorter than the integer.
  if (q <= 0 && q >= -52 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) {
    return strip_trailing_zeros(c >> -q, 0);
  }

  // Scale the rounding interval [v - lower gap, v + half ulp] by 10^-k so that it is between 1
  // and 10 wide; everything is kept 4 times larger so that the ends are integers.
  const bool irregular = fraction == 0 && biased > 1;  // the gap below a power of two is halved
  const int k = irregular ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
  const int h = q + floor_log2_pow10(-k) + 1;
  U128 g = power_of_ten(-k);
  g.lo += 1;
  if (g.lo == 0) g.hi += 1;

  const std::uint64_t cb = c << 2;
  const std::uint64_t cbl = cb - (irregular ? 1 : 2);
  const std::uint64_t cbr = cb + 2;
  const std::uint64_t vb = round_to_odd(g, cb << h);
  const std::uint64_t vbl = round_to_odd(g, cbl << h);
  const std::uint64_t vbr = round_to_odd(g, cbr << h);
  // An odd significand does not own the ends of its interval: they read back to the neighbour.
  const std::uint64_t open = c & 1;

  // Round-to-odd values compare with even numbers exactly as the exact values would.
  const std::uint64_t s = vb >> 2;
  const std::uint64_t t = s + 1;
  const std::uint64_t sp = s / 10;
  const bool sp_inside = vbl + open <= 40 * sp;
  const bool tp_inside = 40 * sp + 40 + open <= vbr;
  const bool s_inside = vbl + open <= 4 * s;
  const bool t_inside = 4 * t + open <= vbr;
  const std::uint64_t middle = 4 * s + 2;
  const bool closer_to_s = vb < middle || (vb == middle && (s & 1) == 0);
  // The interval is under 10 wide, so it holds at most one multiple of 10; when it holds one,
  // that is the shortest. Otherwise s or t, whichever lies inside, or the closer one.
  const bool by_ten = sp_inside != tp_inside;
  const std::uint64_t ten_digits = sp_inside ? sp : sp + 1;
  const bool pick_s = s_inside != t_inside ? s_inside : closer_to_s;
  const std::uint64_t one_digits = pick_s ? s : t;
  // Only a multiple of 10 can end in zeros: s and t were no multiples when they were chosen.
  return strip_trailing_zeros(by_ten ? ten_digits : one_digits, k + (by_ten ? 1 : 0));
}

// ---------------------------------------------------------------------------------------------
// Layouts

namespace {

// Writes exactly 8 digits of n < 10^8 at p; the four pairs do not depend on each other.
inline void write_eight_digits(char* p, std::uint32_t n) {
  const std::uint32_t high = n / 10000, low = n % 10000;
  std::memcpy(p, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(p + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(p + 6, kDigitPairs + 2 * (low % 100), 2);
}

// Writes the decimal digits of n ending right before `end`; returns the first. Blocks of eight
// keep the divisions in 32 bits.
inline char* write_digits_backward(char* end, std::uint64_t n) {
  while (n >= 100000000) {
    const std::uint64_t rest = n / 100000000;
    end -= 8;
    write_eight_digits(end, static_cast<std::uint32_t>(n - rest * 100000000));
    n = rest;
  }
  auto small = static_cast<std::uint32_t>(n);
  while (small >= 100) {
    const std::uint32_t pair = small % 100;
    small /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (small >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * small, 2);
  } else {
    *--end = static_cast<char>('0' + small);
  }
  return end;
}

// Positional text of digits * 10^exponent into buf (large enough); returns the length.
std::size_t write_positional(char* buf, const char* digits, int count, int exponent) {
  char* p = buf;
  if (exponent >= 0) {
    std::memcpy(p, digits, static_cast<std::size_t>(count));
    p += count;
    std::memset(p, '0', static_cast<std::size_t>(exponent));
    p += exponent;
    std::memcpy(p, ".0", 2);
    p += 2;
  } else if (count + exponent > 0) {
    const int whole = count + exponent;
    std::memcpy(p, digits, static_cast<std::size_t>(whole));
    p += whole;
    *p++ = '.';
    std::memcpy(p, digits + whole, static_cast<std::size_t>(count - whole));
    p += count - whole;
  } else {
    const int zeros = -(count + exponent);
    std::memcpy(p, "0.", 2);
    p += 2;
    std::memset(p, '0', static_cast<std::size_t>(zeros));
    p += zeros;
    std::memcpy(p, digits, static_cast<std::size_t>(count));
    p += count;
  }
  return static_cast<std::size_t>(p - buf);
}

// Whole numbers below 2^53 bypass the digit search; returns null for anything else.
inline char* put_small_whole(char* p, double v, bool negative) {
  const double magnitude = negative ? -v : v;
  if (!(magnitude < 9007199254740992.0)) return nullptr;
  const auto n = static_cast<std::uint64_t>(magnitude);
  if (static_cast<double>(n) != magnitude) return nullptr;
  if (negative) *p++ = '-';
  p += n == 0 ? 1 : decimal_length(n);
  write_digits_backward(p, n);
  std::memcpy(p, ".0", 2);
  return p + 2;
}

}  // namespace

void append_double(std::string& out, double v) {
  char buf[64];
  out.append(buf, static_cast<std::size_t>(put_double(buf, v) - buf));
}

char* put_double(char* p, double v) {
  const std::uint64_t bits = to_bits(v);
  const bool negative = (bits >> 63) != 0;
  if (char* end = put_small_whole(p, v, negative)) return end;
  if (((bits >> 52) & 0x7FF) == 0x7FF) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  const Decimal d = shortest_decimal(v);
  const int count = static_cast<int>(decimal_length(d.digits));
  const int lead = d.exponent + count - 1;  // decimal exponent of the first digit

  // Fixed-size copies into the roomy buffer stay inline, unlike copies of a variable length.
  if (negative) *p++ = '-';
  if (lead > 15 || lead < -5) {
    // Digits one place to the right, then the first digit moves before the point.
    write_digits_backward(p + 1 + count, d.digits);
    p[0] = p[1];
    p[1] = '.';
    p += count == 1 ? 1 : count + 1;
    *p++ = 'e';
    *p++ = lead < 0 ? '-' : '+';
    auto e = static_cast<std::uint32_t>(lead < 0 ? -lead : lead);
    if (e >= 100) {
      *p++ = static_cast<char>('0' + e / 100);
      e %= 100;
      std::memcpy(p, kDigitPairs + 2 * e, 2);
      p += 2;
    } else if (e >= 10) {
      std::memcpy(p, kDigitPairs + 2 * e, 2);
      p += 2;
    } else {
      *p++ = static_cast<char>('0' + e);
    }
  } else if (d.exponent >= 0) {
    // Whole: at most 16 digits and zeros before ".0".
    write_digits_backward(p + count, d.digits);
    p += count;
    std::memset(p, '0', 16);
    p += d.exponent;
    std::memcpy(p, ".0", 2);
    p += 2;
  } else if (lead >= 0) {
    // The point falls among the digits: write them one place right, slide the whole part back.
    write_digits_backward(p + 1 + count, d.digits);
    for (int i = 0; i <= lead; ++i) p[i] = p[i + 1];
    p[lead + 1] = '.';
    p += count + 1;
  } else {
    std::memcpy(p, "0.000000", 8);
    p += 1 - lead;  // "0." and -lead - 1 zeros
    write_digits_backward(p + count, d.digits);
    p += count;
  }
  return p;
}

void append_double_positional(std::string& out, double v) {
  const std::uint64_t bits = to_bits(v);
  const bool negative = (bits >> 63) != 0;
  if (((bits >> 52) & 0x7FF) == 0x7FF) {
    if ((bits & kMantissaMask) != 0) {
      out.append("NaN");
    } else {
      out.append(negative ? "-inf" : "inf");
    }
    return;
  }
  char whole[32];
  if (char* end = put_small_whole(whole, v, negative)) {
    out.append(whole, static_cast<std::size_t>(end - whole));
    return;
  }
  const Decimal d = shortest_decimal(v);
  char digit_buf[20];
  const char* digits = write_digits_backward(digit_buf + sizeof digit_buf, d.digits);
  const int count = static_cast<int>(digit_buf + sizeof digit_buf - digits);
  // At most 17 digits, 308 zeros after them or 323 zeros before them, a sign and ".0".
  char buf[360];
  char* p = buf;
  if (negative) *p++ = '-';
  p += write_positional(p, digits, count, d.exponent);
  out.append(buf, static_cast<std::size_t>(p - buf));
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t kInfinityBits = 0x7FF0000000000000u;

// Bits of the positive double nearest to (m + (sticky ? a fraction below one : 0)) * 2^binexp,
// ties to even. m must have at least 64 significant bits, so the fraction never decides alone.
std::uint64_t round_to_double_bits(U128 m, bool sticky, int binexp) {
  const int length = bit_length(m);
  const int lead = length - 1 + binexp;
  if (lead > 1023) return kInfinityBits;
  const int shift = lead >= -1022 ? length - 53 : -1074 - binexp;
  if (shift > 128) return 0;
  const std::uint64_t kept = shift == 128 ? 0 : shift_right_low(m, shift);
  const bool round_bit = shift - 1 >= 64 ? ((m.hi >> (shift - 65)) & 1) != 0
                                         : ((m.lo >> (shift - 1)) & 1) != 0;
  const bool below = sticky || low_bits_nonzero(m, shift - 1);
  const std::uint64_t rounded = kept + (round_bit && (below || (kept & 1) != 0) ? 1 : 0);
  // For normal results `rounded` carries the hidden bit, which adds one to the exponent field;
  // a carry out of the significand moves on into the exponent, up to infinity.
  return (static_cast<std::uint64_t>(binexp + shift + 1074) << 52) + rounded;
}

// A non-negative integer of fixed capacity, enough for the exact comparison in the slow path
// (800 digits, or 2m+1 times 5^1124, aligned by a shift).
class BigInteger {
 public:
  void set(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    used_ = limbs_[1] != 0 ? 2 : 1;
  }

  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0 && used_ < kCapacity) limbs_[used_++] = static_cast<std::uint32_t>(carry);
  }

  void multiply_pow5(std::int64_t n) {
    for (; n >= 13; n -= 13) multiply_add(1220703125u, 0);  // 5^13
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    multiply_add(rest, 0);
  }

  void shift_left(std::int64_t bits) {
    const int limbs = static_cast<int>(bits / 32);
    const int offset = static_cast<int>(bits % 32);
    if (limbs + used_ + 1 > kCapacity) return;  // unreachable within the proven sizes
    if (offset != 0) {
      limbs_[used_] = 0;
      for (int i = used_; i > 0; --i) {
        limbs_[i] = (limbs_[i] << offset) | (limbs_[i - 1] >> (32 - offset));
      }
      limbs_[0] <<= offset;
      ++used_;
    }
    if (limbs != 0) {
      for (int i = used_ - 1; i >= 0; --i) limbs_[i + limbs] = limbs_[i];
      for (int i = 0; i < limbs; ++i) limbs_[i] = 0;
      used_ += limbs;
    }
    while (used_ > 1 && limbs_[used_ - 1] == 0) --used_;
  }

  friend int compare(const BigInteger& a, const BigInteger& b) {
    if (a.used_ != b.used_) return a.used_ < b.used_ ? -1 : 1;
    for (int i = a.used_ - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  static constexpr int kCapacity = 160;
  std::uint32_t limbs_[kCapacity] = {};
  int used_ = 1;
};

constexpr std::size_t kMaxExactDigits = 800;  // a halfway point between doubles has <= 768

// Chooses between the neighbours `below_bits` and the next double by comparing
// digits * 10^exponent with the point halfway between them, exactly.
std::uint64_t resolve_exactly(std::string_view digits, std::int64_t exponent,
                              std::uint64_t below_bits) {
  // Past 800 digits only whether anything nonzero follows matters: the halfway point ends earlier.
  BigInteger value;
  value.set(0);
  const std::size_t kept = digits.size() < kMaxExactDigits ? digits.size() : kMaxExactDigits;
  for (std::size_t i = 0; i < kept;) {
    std::uint32_t chunk = 0, scale = 1;
    for (int j = 0; j < 9 && i < kept; ++j, ++i) {
      chunk = chunk * 10 + static_cast<std::uint32_t>(digits[i] - '0');
      scale *= 10;
    }
    value.multiply_add(scale, chunk);
  }
  exponent += static_cast<std::int64_t>(digits.size() - kept);
  if (kept < digits.size()) {  // the last digit is nonzero, so the dropped tail is
    value.multiply_add(10, 1);
    exponent -= 1;
  }

  const std::uint64_t below_field = below_bits >> 52;
  const std::uint64_t m = below_field == 0 ? below_bits : (below_bits & kMantissaMask) | kHiddenBit;
  const std::int64_t q = below_field == 0 ? -1074 : static_cast<std::int64_t>(below_field) - 1075;
  BigInteger halfway;
  halfway.set(2 * m + 1);
  std::int64_t halfway_twos = q - 1;  // halfway = (2m + 1) * 2^(q - 1)

  std::int64_t value_twos = exponent;  // value = digits * 5^exponent * 2^exponent
  if (exponent >= 0) {
    value.multiply_pow5(exponent);
  } else {
    halfway.multiply_pow5(-exponent);
  }
  if (value_twos > halfway_twos) {
    value.shift_left(value_twos - halfway_twos);
  } else {
    halfway.shift_left(halfway_twos - value_twos);
  }
  const int order = compare(value, halfway);
  if (order < 0 || (order == 0 && (m & 1) == 0)) return below_bits;
  return below_bits + 1;
}

}  // namespace

double decimal_to_double(std::string_view digits, std::int64_t exponent10, bool negative) {
  const double zero = negative ? -0.0 : 0.0;
  const double infinity = from_bits(kInfinityBits | (negative ? std::uint64_t{1} << 63 : 0));

  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  if (first == digits.size()) return zero;
  std::size_t last = digits.size() - 1;
  while (digits[last] == '0') --last;
  const std::string_view significant = digits.substr(first, last - first + 1);
  const auto count = static_cast<std::int64_t>(significant.size());

  // The value lies in [10^(lead - 1), 10^lead).
  std::int64_t lead = 0;
  if (__builtin_add_overflow(exponent10, static_cast<std::int64_t>(digits.size() - first), &lead)) {
    return exponent10 > 0 ? infinity : zero;
  }
  if (lead > 309) return infinity;  // >= 1e309
  if (lead < -323) return zero;     // < 1e-324, below half the smallest subnormal

  // Up to 19 leading digits as an integer, scaled by 10^exponent.
  const bool truncated = count > 19;
  const std::int64_t used = truncated ? 19 : count;
  std::uint64_t d = 0;
  for (std::int64_t i = 0; i < used; ++i) {
    d = d * 10 + static_cast<std::uint64_t>(significant[static_cast<std::size_t>(i)] - '0');
  }
  const auto exponent = static_cast<int>(lead - used);

  // One exact operation on exact operands is correctly rounded.
  if (!truncated && d <= (std::uint64_t{1} << 53)) {
    const double value = static_cast<double>(d);
    double result = -1;
    if (exponent >= 0 && exponent <= 22) {
      result = value * kExactPow10[exponent];
    } else if (exponent < 0 && exponent >= -22) {
      result = value / kExactPow10[-exponent];
    } else if (exponent > 22 && count + (exponent - 22) <= 15) {
      result = static_cast<double>(d * kPowersOfTen[exponent - 22]) * 1e22;
    }
    if (result >= 0) return negative ? -result : result;
  }

  // d * 10^exponent ~ w * T * 2^(f - 127 - shift), with w = d << shift and T the table entry.
  const int shift = std::countl_zero(d);
  const std::uint64_t w = d << shift;
  const U128 power = power_of_ten(exponent);
  const U128 low = mul64(w, power.lo);
  const U128 high = mul64(w, power.hi);
  U128 m;
  m.lo = high.lo + low.hi;
  m.hi = high.hi + (m.lo < high.lo ? 1 : 0);
  const int binexp = floor_log2_pow10(exponent) - shift - 63;  // value ~ m * 2^binexp

  std::uint64_t result_bits;
  if (!truncated && exponent >= 0 && exponent <= 55) {
    // 5^exponent fits the table exactly, so the product is the exact value.
    result_bits = round_to_double_bits(m, low.lo != 0, binexp);
  } else {
    // The exact value lies in [m, m + 2 + (truncated ? 2^(64 + shift) : 0)) * 2^binexp: the
    // table entry is short by less than one and dropped digits by less than one unit of d.
    // Rounding is monotonic, so equal roundings of both ends settle it.
    const std::uint64_t below_bits = round_to_double_bits(m, false, binexp);
    U128 upper = m;
    upper.lo += 2;
    bool overflow = false;
    if (upper.lo < 2) {
      upper.hi += 1;
      overflow = upper.hi == 0;
    }
    if (truncated) {
      const std::uint64_t add = std::uint64_t{1} << shift;
      upper.hi += add;
      overflow = overflow || upper.hi < add;
    }
    if (!overflow && round_to_double_bits(upper, false, binexp) == below_bits) {
      result_bits = below_bits;
    } else if (below_bits == kInfinityBits) {
      result_bits = below_bits;
    } else {
      result_bits = resolve_exactly(significant, lead - count, below_bits);
    }
  }
  if (negative) result_bits |= std::uint64_t{1} << 63;
  return from_bits(result_bits);
}

}  // namespace hdl_engine::json
