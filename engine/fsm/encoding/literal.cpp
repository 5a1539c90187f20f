// The literal reader: one token's text as a constant value, in SystemVerilog or VHDL.
#include <algorithm>
#include <cstddef>

#include "engine/fsm/encoding/value.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::fsm::encoding::value {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string without_underscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '_') out += c;
  return out;
}

// Changes ASCII letters alone; other bytes, including those of UTF-8 sequences, pass through.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An optional "+" and decimal digits with a value that fits in 32 bits unsigned.
std::optional<std::uint32_t> unsigned32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit sum stays far from wrapping however long the text
    // is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A signed 128-bit integer in a base from 2 to 16: an optional sign and at least one digit.
std::optional<Int128> signed128(std::string_view text, int base) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Int128 value = 0;
  for (char c : text) {
    // 99 is above any base, so a character that is no digit fails the same test as a digit too
    // large for the base.
    int digit = 99;
    if (is_digit(c)) digit = c - '0';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    if (digit >= base) return std::nullopt;
    const auto scaled = checked_mul(value, base);
    if (!scaled) return std::nullopt;
    // The sign is applied digit by digit, so a negative value is built downwards. That lets
    // -2**127 be read, although its magnitude does not fit as a positive Int128.
    const auto next = negative ? checked_sub(*scaled, digit) : checked_add(*scaled, digit);
    if (!next) return std::nullopt;
    value = *next;
  }
  return value;
}

// Decimal digits converted exactly, least significant bit first and no longer than the value
// needs (one bit for zero): the vector that multiplying by ten and adding each digit in turn
// gives. Works in 64-bit words, nineteen digits at a time, so that it stays linear in the
// words of the result per chunk rather than in its bits per digit.
std::optional<std::vector<Bit>> decimal_bits(std::string_view digits) {
  if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  // Nineteen is the most digits whose values and whose scale, 10**19, both fit in 64 bits; 10**20
  // does not.
  constexpr std::size_t kChunk = 19;
  // One chunk fits a word: the usual small number needs no list of words.
  if (digits.size() <= kChunk) {
    std::uint64_t word = 0;
    for (const char c : digits) word = word * 10 + static_cast<std::uint64_t>(c - '0');
    // __builtin_clzll is undefined for zero, so zero gets its one bit separately. For 10, binary
    // 1010, there are 60 leading zeros and the length is 4.
    const std::size_t length =
        word == 0 ? 1 : 64 - static_cast<std::size_t>(__builtin_clzll(word));
    std::vector<Bit> bits(length);
    for (std::size_t i = 0; i < length; ++i) bits[i] = ((word >> i) & 1) ? Bit::one : Bit::zero;
    return bits;
  }
  constexpr std::size_t kMaxWords = max_width / 64;
  std::vector<std::uint64_t> words;
  // One word of room beyond the limit, because a carry is appended before the size is tested.
  words.reserve(kMaxWords + 1);
  std::size_t at = 0;
  while (at < digits.size()) {
    const std::size_t take = std::min(kChunk, digits.size() - at);
    std::uint64_t chunk = 0, scale = 1;
    for (std::size_t i = 0; i < take; ++i) {
      chunk = chunk * 10 + static_cast<std::uint64_t>(digits[at + i] - '0');
      scale *= 10;
    }
    at += take;
    // Each round computes words * scale + chunk, with the new digits entering as the first carry.
    // The largest product plus a 64-bit carry still fits in 128 bits.
    UInt128 carry = chunk;
    for (auto& word : words) {
      const UInt128 t = static_cast<UInt128>(word) * scale + carry;
      word = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    // Zero carries are not stored, so leading zeros take no words and do not count towards the
    // width limit.
    if (carry != 0) words.push_back(static_cast<std::uint64_t>(carry));
    // The value only grows with further digits, so the first time it is too wide is final.
    if (words.size() > kMaxWords) return std::nullopt;
  }
  // If all digits were zero, words is empty and the length stays 1. The second condition of the
  // loop that fills bits then keeps it from reading words[0].
  std::size_t length = 1;
  for (std::size_t w = words.size(); w-- > 0;) {
    if (words[w] != 0) {
      length = w * 64 + 64 - static_cast<std::size_t>(__builtin_clzll(words[w]));
      break;
    }
  }
  std::vector<Bit> bits(length);
  for (std::size_t i = 0; i < length && i / 64 < words.size(); ++i)
    bits[i] = ((words[i / 64] >> (i % 64)) & 1) ? Bit::one : Bit::zero;
  return bits;
}

std::optional<Value> sv_literal(std::string_view trimmed) {
  // A name: a literal starts with a digit, a quote, or is a lone x, z or ?. Checked before the
  // copy without underscores, which every name evaluated would otherwise make.
  if (!trimmed.empty()) {
    const char first = lower(trimmed.front());
    // Names starting with x or z get past this test and fail later: x1 has no quote, so it goes to
    // decimal_bits, which rejects the x.
    if (first >= 'a' && first <= 'z' && first != 'x' && first != 'z') return std::nullopt;
  }
  // Copied only when there are underscores to take out.
  std::string stripped;
  // May come to view stripped, which therefore has to live as long as text and digits do.
  std::string_view text = trimmed;
  if (trimmed.find('_') != std::string_view::npos) text = stripped = without_underscores(trimmed);
  if (text.size() == 2 && text[0] == '\'') {
    std::optional<Bit> bit;
    switch (lower(text[1])) {
      case '0': bit = Bit::zero; break;
      case '1': bit = Bit::one; break;
      case 'x': bit = Bit::x; break;
      case 'z': bit = Bit::z; break;
      default: return std::nullopt;
    }
    Bits out;
    out.bits = {*bit};
    // Setting fill tells the unsized '1 from the one-bit 1'b1, whose path below leaves fill unset.
    out.fill = bit;
    return Value(std::move(out));
  }

  std::optional<std::uint32_t> size;
  // These defaults describe a plain number such as 42: signed, base ten. Once a quote is found,
  // signedness depends on an "s" after it. For 8'shF0 the size is 8, the base 16 and the digits
  // F0.
  bool is_signed = true;
  int base = 10;
  std::string_view digits = text;
  if (const std::size_t p = text.find('\''); p != std::string::npos) {
    if (p > 0) {
      size = unsigned32(std::string_view(text).substr(0, p));
      if (!size) return std::nullopt;
    }
    std::size_t at = p + 1;
    is_signed = at < text.size() && (text[at] == 's' || text[at] == 'S');
    if (is_signed) ++at;
    if (at >= text.size()) return std::nullopt;
    switch (lower(text[at])) {
      case 'b': base = 2; break;
      case 'o': base = 8; break;
      case 'd': base = 10; break;
      case 'h': base = 16; break;
      default: return std::nullopt;
    }
    digits = std::string_view(text).substr(at + 1);
  }
  // Also guarantees that bits holds something when bits.back() is read below.
  if (digits.empty()) return std::nullopt;

  std::vector<Bit> bits;
  if (base == 10) {
    // In base ten an unknown digit has to stand alone: 8'dx is accepted, while 8'd1x fails in
    // decimal_bits.
    if (digits.size() == 1 && lower(digits[0]) == 'x') {
      bits = {Bit::x};
    } else if (digits.size() == 1 && (lower(digits[0]) == 'z' || digits[0] == '?')) {
      bits = {Bit::z};
    } else {
      auto converted = decimal_bits(digits);
      if (!converted) return std::nullopt;
      bits = std::move(*converted);
    }
  } else {
    const int k = base == 2 ? 1 : base == 8 ? 3 : 4;
    // Counts written digits, leading zeros included, and runs before the reserve so that long text
    // cannot ask for a huge vector.
    if (digits.size() * static_cast<std::size_t>(k) > max_width) return std::nullopt;
    bits.reserve(digits.size() * static_cast<std::size_t>(k));
    // Bits are stored least significant first, so digits are taken from the right and each one
    // from its low bit: hex A appends 0, 1, 0, 1.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const char c = lower(*it);
      if (c == 'x' || c == 'z' || c == '?') {
        bits.insert(bits.end(), static_cast<std::size_t>(k), c == 'x' ? Bit::x : Bit::z);
        continue;
      }
      int digit = 99;
      if (is_digit(c)) digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit >= base) return std::nullopt;
      for (int i = 0; i < k; ++i) bits.push_back((digit >> i) & 1 ? Bit::one : Bit::zero);
    }
  }

  // Without a size the width is at least 32 and grows with the digits: nine hex digits give 36
  // bits.
  const std::uint64_t width = size ? *size : std::max<std::uint64_t>(bits.size(), 32);
  if (width < 1 || width > max_width) return std::nullopt;
  // An unknown top bit is repeated upwards: 8'bx1 becomes seven x and a 1. Otherwise zeros are
  // added, even for a signed literal, so 8'shF is 00001111. The resize also cuts high bits off
  // when the size is smaller: 4'hFF keeps 1111.
  const Bit extension = is_unknown(bits.back()) ? bits.back() : Bit::zero;
  bits.resize(width, extension);
  Bits out;
  out.bits = std::move(bits);
  out.is_signed = is_signed;
  return Value(std::move(out));
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // The loop header has no step because decode_utf8 moves i past what it read.
  for (std::size_t i = 0; i < text.size();) out += unicode::decode_utf8(text, i);
  return out;
}

// A VHDL bit-string literal: size, "s" or "u", base letter, then quoted digits.
std::optional<Value> vhdl_bit_string(std::string_view text, std::size_t p) {
  // The prefix alone is lowered. The quoted part keeps its case, since X and Z are accepted there
  // but x and z are not.
  std::string prefix(text.substr(0, p));
  for (char& c : prefix) c = lower(c);
  std::size_t at = 0;
  while (at < prefix.size() && (is_digit(prefix[at]) || prefix[at] == '_')) ++at;
  std::optional<std::uint32_t> size;
  if (at > 0) {
    size = unsigned32(without_underscores(std::string_view(prefix).substr(0, at)));
    if (!size) return std::nullopt;
  }
  bool is_signed = false;
  if (at < prefix.size() && (prefix[at] == 's' || prefix[at] == 'u')) {
    is_signed = prefix[at] == 's';
    ++at;
  }
  // Exactly the base letter must remain. This also keeps prefix[at] below within the text when the
  // prefix is empty or ends early.
  if (at + 1 != prefix.size()) return std::nullopt;
  const int k = prefix[at] == 'b' ? 1 : prefix[at] == 'o' ? 3 : prefix[at] == 'x' ? 4 : 0;
  if (k == 0) return std::nullopt;

  std::u32string produced;
  for (const char c : text.substr(p + 1, text.size() - p - 2)) {
    if (c == '_') continue;
    int digit = 99;
    if (is_digit(c)) digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // 1 << k is the base, so 8 in an octal string falls through and is rejected. Characters are
    // produced from the high bit down, the reverse of sv_literal's order: o"5" gives 101.
    if (digit < (1 << k)) {
      for (int i = k - 1; i >= 0; --i) produced += (digit >> i) & 1 ? U'1' : U'0';
    } else if (c == 'U' || c == 'X' || c == 'Z' || c == 'W' || c == 'L' || c == 'H' ||
               c == '-') {
      // A non-numeric character stands for all k positions of its digit: x"Z1" gives ZZZZ0001.
      produced.append(static_cast<std::size_t>(k), static_cast<char32_t>(c));
    } else {
      return std::nullopt;
    }
    if (produced.size() > max_width) return std::nullopt;
  }
  const std::uint64_t width = size ? *size : produced.size();
  // A size can widen but not cut: 4x"FF" is rejected. An empty string without a size fails as
  // width 0.
  if (width < 1 || width > max_width || width < produced.size()) return std::nullopt;
  if (width > produced.size()) {
    if (is_signed && produced.empty()) return std::nullopt;
    // Signed strings repeat their leftmost character: 8sx"F" gives 11111111, while 8ux"F" gives
    // 00001111.
    const char32_t pad = is_signed ? produced.front() : U'0';
    produced.insert(produced.begin(), width - produced.size(), pad);
  }
  return Value(Characters{std::move(produced)});
}

// The exponent part of an abstract literal: "e", any "+" signs, decimal digits in 32 bits.
std::optional<std::uint32_t> exponent(std::string_view part) {
  // Expects text already in lower case, which vhdl_abstract ensures. A minus sign is not skipped
  // and fails the digit test, so 1e-3 is no constant here.
  if (part.empty() || part.front() != 'e') return std::nullopt;
  part.remove_prefix(1);
  while (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty() || !std::all_of(part.begin(), part.end(), is_digit)) return std::nullopt;
  return unsigned32(part);
}

// Computes mantissa * base ** exponent as an exact integer. Names end up here as well and fail
// when signed128 meets a letter.
std::optional<Value> vhdl_abstract(std::string_view trimmed) {
  std::string text = without_underscores(trimmed);
  for (char& c : text) c = lower(c);
  const std::string_view view(text);
  Int128 base = 10;
  std::optional<Int128> mantissa;
  std::string_view exponent_part;
  const std::size_t p = view.find('#');
  // A based literal needs both marks. 16#F#e1 splits into base 16, mantissa 15 and exponent part
  // e1, giving 15 * 16 = 240. Taking the exponent after the second mark keeps e usable as a hex
  // digit.
  const std::size_t q = p == std::string_view::npos ? p : view.find('#', p + 1);
  if (q != std::string_view::npos) {
    const auto b = unsigned32(view.substr(0, p));
    if (!b || *b < 2 || *b > 16) return std::nullopt;
    base = *b;
    mantissa = signed128(view.substr(p + 1, q - p - 1), static_cast<int>(*b));
    exponent_part = view.substr(q + 1);
  } else {
    const std::size_t e = view.find('e');
    // A final "e" with nothing after it stays in the mantissa, where base ten rejects it.
    if (e != std::string_view::npos && e + 1 < view.size()) {
      mantissa = signed128(view.substr(0, e), 10);
      exponent_part = view.substr(e);
    } else {
      mantissa = signed128(view, 10);
    }
  }
  if (!mantissa) return std::nullopt;
  std::uint32_t power = 0;
  if (!exponent_part.empty()) {
    const auto e = exponent(exponent_part);
    if (!e) return std::nullopt;
    power = *e;
  }
  // With no exponent the power is 0 and the scale 1. In base ten, 1e38 still fits in Int128 and
  // 1e39 fails here.
  const auto scale = checked_pow(base, power);
  if (!scale) return std::nullopt;
  const auto value = checked_mul(*mantissa, *scale);
  if (!value) return std::nullopt;
  return Value(Integer{*value});
}

// The order of tests matters: a text that opens with a double quote is a plain string, so what
// reaches the bit-string test has its first quote after some prefix.
std::optional<Value> vhdl_literal(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string inner;
    const std::string_view quoted = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      inner += quoted[i];
      // Skips the second of two adjacent quotes, so "a""b" yields a"b.
      if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
    }
    return Value(Characters{decode(inner)});
  }
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    const std::u32string inner = decode(text.substr(1, text.size() - 2));
    // Counts decoded characters, not bytes, so a letter that takes two bytes in UTF-8 still
    // qualifies.
    if (inner.size() != 1) return std::nullopt;
    return Value(Character{inner.front()});
  }
  const std::size_t p = text.find('"');
  // The last condition makes sure the opening quote is not also the closing one, as in x", so the
  // length taken between them cannot wrap below zero.
  if (p != std::string_view::npos && text.back() == '"' && p + 1 < text.size())
    return vhdl_bit_string(text, p);
  return vhdl_abstract(text);
}

}  // namespace

std::optional<Value> literal(std::string_view text, bool vhdl) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  return vhdl ? vhdl_literal(trimmed) : sv_literal(trimmed);
}

}  // namespace hdl_engine::fsm::encoding::value
