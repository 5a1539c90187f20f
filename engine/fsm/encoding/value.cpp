// The bit-vector operations: resizing, 128-bit conversions, negation, shifts, the two-operand
// operators, case matching and the std_logic letters.
#include "engine/fsm/encoding/value.hpp"

#include <algorithm>
#include <cstddef>

namespace hdl_engine::fsm::encoding::value {

namespace {

Bit bit_of(bool one) { return one ? Bit::one : Bit::zero; }

// Packs known bits into 64-bit words, least significant first.
std::vector<std::uint64_t> to_words(const std::vector<Bit>& bits) {
  // Rounds up, so 65 bits take two words. An unknown bit would be packed as 0, which is why
  // callers check known() first.
  std::vector<std::uint64_t> words((bits.size() + 63) / 64, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == Bit::one) words[i / 64] |= std::uint64_t{1} << (i % 64);
  return words;
}

std::vector<Bit> from_words(const std::vector<std::uint64_t>& words, std::size_t width) {
  std::vector<Bit> bits(width);
  for (std::size_t i = 0; i < width; ++i) bits[i] = bit_of((words[i / 64] >> (i % 64)) & 1);
  return bits;
}

// The product of two equal-width vectors modulo 2^width (shift and add over words).
std::vector<Bit> multiply(const std::vector<Bit>& a, const std::vector<Bit>& b) {
  const std::vector<std::uint64_t> x = to_words(a), y = to_words(b);
  const std::size_t n = x.size();
  std::vector<std::uint64_t> product(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    UInt128 carry = 0;
    // Stopping at i + j < n drops the words that lie wholly above the result's width.
    for (std::size_t j = 0; i + j < n; ++j) {
      // Cannot overflow: (2^64 - 1)^2 plus two further terms of at most 2^64 - 1 is exactly 2^128
      // - 1.
      const UInt128 t = static_cast<UInt128>(x[i]) * y[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
  }
  // Cuts the top word to the width: for 4 bits, 7 * 3 = 21 comes back as 5.
  return from_words(product, a.size());
}

// A 0 under "&" or a 1 under "|" decides the result even against an unknown bit, so those tests
// come first: 0 & x is 0, but 1 & x is x. A z operand also yields x.
std::optional<Bit> bitwise(Bit a, std::string_view op, Bit b) {
  if (op == "&" && (a == Bit::zero || b == Bit::zero)) return Bit::zero;
  if (op == "|" && (a == Bit::one || b == Bit::one)) return Bit::one;
  if (is_unknown(a) || is_unknown(b)) return Bit::x;
  const bool l = a == Bit::one, r = b == Bit::one;
  if (op == "&") return bit_of(l && r);
  if (op == "|") return bit_of(l || r);
  if (op == "^") return bit_of(l != r);
  return bit_of(l == r);  // "~^" and "^~"
}

bool is_bitwise(std::string_view op) {
  return op == "&" || op == "|" || op == "^" || op == "~^" || op == "^~";
}

}  // namespace

// True for an empty vector, so integer_value tests for emptiness separately.
bool Bits::known() const {
  return std::none_of(bits.begin(), bits.end(), is_unknown);
}

// Keeps the low bits and fills new high positions with the extension bit. An existing fill takes
// precedence; otherwise the top bit is repeated only when both source and target are signed:
// signed 1010 widened to 6 bits is 111010, and 001010 if the target is unsigned. The result does
// not carry the fill on.
std::optional<Bits> Bits::resized(std::uint64_t width, bool to_signed) const {
  if (width < 1 || width > max_width) return std::nullopt;
  Bit extension = Bit::zero;
  if (fill) extension = *fill;
  else if (to_signed && is_signed && !bits.empty()) extension = bits.back();
  Bits out;
  out.is_signed = to_signed;
  out.bits.assign(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min<std::uint64_t>(width, bits.size())));
  out.bits.resize(width, extension);
  return out;
}

// Writes the two's complement of the value, cut to the width without a range check: 9 in 3 bits
// gives 001.
std::optional<Bits> Bits::integer(Int128 value, std::uint64_t width, bool to_signed) {
  if (width < 1 || width > max_width) return std::nullopt;
  const UInt128 u = static_cast<UInt128>(value);
  Bits out;
  out.is_signed = to_signed;
  // Positions from 128 upwards keep this sign fill, because the loop stops at 128; shifting a
  // 128-bit number further would be undefined.
  out.bits.resize(width, bit_of(value < 0));
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(width, 128); ++i)
    out.bits[i] = bit_of((u >> i) & 1);
  return out;
}

// Gives none for an empty vector, one with unknown bits, or a number outside Int128. The top bit
// counts as a sign only when the vector is signed.
std::optional<Int128> Bits::integer_value() const {
  if (bits.empty() || !known()) return std::nullopt;
  const bool negative = is_signed && bits.back() == Bit::one;
  const Bit sign = bit_of(negative);
  // Bit 127 belongs to the sign as well: a negative vector wider than 128 bits whose bit 127
  // is clear lies below -2^127, and a non-negative one with it set lies above 2^127 - 1.
  for (std::size_t i = 127; i < bits.size(); ++i)
    if (bits[i] != sign) return std::nullopt;
  UInt128 u = 0;
  const std::size_t low = std::min<std::size_t>(bits.size(), 128);
  for (std::size_t i = 0; i < low; ++i)
    if (bits[i] == Bit::one) u |= UInt128{1} << i;
  // Extends the sign through the upper bits: signed 1110 collects 14, and setting bits 4 and up
  // turns it into -2. At 128 bits nothing is left to extend, and the shift would be undefined.
  if (negative && low < 128) u |= ~UInt128{0} << low;
  return static_cast<Int128>(u);
}

// Inverts and adds one, the carry rippling up from the lowest bit: 0110 becomes 1010. The most
// negative value maps to itself, and a single unknown bit makes the whole result x.
Bits Bits::negate() const {
  Bits out;
  out.is_signed = is_signed;
  if (!known()) {
    out.bits.assign(bits.size(), Bit::x);
    return out;
  }
  out.bits.resize(bits.size());
  bool carry = true;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const bool inverted = bits[i] != Bit::one;
    out.bits[i] = bit_of(inverted != carry);
    carry = inverted && carry;
  }
  return out;
}

// Keeps the width and moves unknown bits like others. An amount at or beyond the width leaves only
// vacated positions. A right shift repeats the top bit only if it is arithmetic and the vector
// signed: signed 1000 shifted by 1 is then 1100.
Bits Bits::shift(std::uint32_t amount, bool right, bool arithmetic) const {
  Bits out;
  out.is_signed = is_signed;
  const std::size_t n = bits.size();
  out.bits.resize(n);
  if (!right) {
    for (std::size_t i = 0; i < n; ++i) out.bits[i] = i < amount ? Bit::zero : bits[i - amount];
    return out;
  }
  const Bit vacated = arithmetic && is_signed && n != 0 ? bits.back() : Bit::zero;
  for (std::size_t i = 0; i < n; ++i)
    out.bits[i] = amount < n - i ? bits[i + amount] : vacated;
  return out;
}

// Operands must already have equal widths, and the result takes its sign flag from the left one.
// Bitwise operators are handled before the check for unknown bits because they can still settle
// single positions; the other operators handled here turn wholly to x.
std::optional<Bits> Bits::binary(const Bits& left, std::string_view op, const Bits& right) {
  const std::size_t n = left.bits.size();
  if (right.bits.size() != n) return std::nullopt;
  Bits out;
  out.is_signed = left.is_signed;
  if (is_bitwise(op)) {
    out.bits.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.bits[i] = *bitwise(left.bits[i], op, right.bits[i]);
    return out;
  }
  if (!left.known() || !right.known()) {
    out.bits.assign(n, Bit::x);
    return out;
  }
  if (op == "+" || op == "-") {
    // Subtraction adds the negated right operand and drops the final carry: in 4 bits, 3 - 5 is
    // 0011 + 1011 = 1110.
    const Bits addend = op == "+" ? right : right.negate();
    out.bits.resize(n);
    int carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int sum = (left.bits[i] == Bit::one) + (addend.bits[i] == Bit::one) + carry;
      out.bits[i] = bit_of(sum & 1);
      carry = sum >> 1;
    }
    return out;
  }
  if (op == "*") {
    // The work grows with the square of the width, so products past this limit get no value.
    if (static_cast<std::uint64_t>(n) * n > max_product_area) return std::nullopt;
    out.bits = multiply(left.bits, right.bits);
    return out;
  }
  if (op == "/" || op == "%" || op == "**") {
    // These operators go through Int128, so an operand that does not fit there gives none, even if
    // the result would.
    const auto a = left.integer_value();
    const auto b = right.integer_value();
    if (!a || !b) return std::nullopt;
    std::optional<Int128> result;
    if (op == "**") {
      if (*b < 0 || *b > Int128{0xFFFFFFFFu}) return std::nullopt;
      result = checked_pow(*a, static_cast<std::uint64_t>(*b));
    } else {
      // Dividing the lowest Int128 by -1 overflows, and C++ leaves the remainder undefined too, so
      // both operators stop here.
      if (*b == 0 || (*a == int128_min && *b == -1)) return std::nullopt;
      // C++ rounds the quotient towards zero and gives the remainder the dividend's sign: -7 / 2
      // is -3 and -7 % 2 is -1.
      result = op == "/" ? *a / *b : *a % *b;
    }
    if (!result) return std::nullopt;
    return integer(*result, n, left.is_signed);
  }
  return std::nullopt;
}

// Any kind other than casex and casez needs equal bits, with x matching only x and z only z.
// Wildcards count on either side: under casez, label 1z0 matches selector 110, but an x against a
// 0 still fails.
bool Bits::case_matches(const Bits& selector, const Bits& label, std::string_view kind) {
  if (selector.bits.size() != label.bits.size()) return false;
  const bool casex = kind == "casex", casez = kind == "casez";
  for (std::size_t i = 0; i < selector.bits.size(); ++i) {
    const Bit a = selector.bits[i], b = label.bits[i];
    if (a == b) continue;
    if (casex && (is_unknown(a) || is_unknown(b))) continue;
    if (casez && (a == Bit::z || b == Bit::z)) continue;
    return false;
  }
  return true;
}

// Reads from the right because bits are stored least significant first. Other characters are
// skipped without taking a position, so "10_1?" gives four bits.
Bits Bits::from_text(std::string_view msb_first, bool to_signed) {
  Bits out;
  out.is_signed = to_signed;
  for (auto it = msb_first.rbegin(); it != msb_first.rend(); ++it) {
    switch (*it) {
      case '0': out.bits.push_back(Bit::zero); break;
      case '1': out.bits.push_back(Bit::one); break;
      case 'x': case 'X': out.bits.push_back(Bit::x); break;
      case 'z': case 'Z': case '?': out.bits.push_back(Bit::z); break;
      default: break;
    }
  }
  return out;
}

std::string Bits::text() const {
  // Indexed by the numeric value of Bit, so the letters must stay in the order of that
  // enumeration.
  static constexpr char kLetters[] = "01XZ";
  std::string out;
  out.reserve(bits.size());
  for (auto it = bits.rbegin(); it != bits.rend(); ++it)
    out += kLetters[static_cast<int>(*it) & 3];
  return out;
}

// The weak levels L and H count as 0 and 1. Only capital letters are recognised; a lower-case one
// gives none.
std::optional<Bit> std_logic_bit(char32_t character) {
  switch (character) {
    case U'0': case U'L': return Bit::zero;
    case U'1': case U'H': return Bit::one;
    case U'U': case U'W': case U'X': case U'-': return Bit::x;
    case U'Z': return Bit::z;
    default: return std::nullopt;
  }
}

// Reverses the text so that the leftmost character becomes the top bit; an empty text gives an
// empty vector, not none.
std::optional<std::vector<Bit>> std_logic_bits(std::u32string_view characters) {
  std::vector<Bit> bits;
  bits.reserve(characters.size());
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
    const auto bit = std_logic_bit(*it);
    if (!bit) return std::nullopt;
    bits.push_back(*bit);
  }
  return bits;
}

}  // namespace hdl_engine::fsm::encoding::value
