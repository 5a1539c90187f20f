// The strict pull reader over JSON text.
#include "engine/json/reader.hpp"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <limits>

#include "engine/json/messages.hpp"
#include "engine/json/number.hpp"
#include "engine/json/pieces.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::json {
namespace {

// Byte classes inside a string: 0 plain ASCII, 1 quote, 2 backslash, 3 control, 4 non-ASCII.
struct StringClasses {
  // Indexed by the unsigned byte value. read_string_body tests for class 0 to stay in a plain run
  // and switches on the other classes, so the numbers here and the case labels there must change
  // together.
  unsigned char table[256];
  constexpr StringClasses() : table() {
    for (int c = 0; c < 256; ++c) {
      // The quote and the backslash get class 0 here and are overwritten after the loop. Byte 0x7F
      // stays plain, which agrees with escape_mask8, the eight-byte test for the same set.
      table[c] = c < 0x20 ? 3 : c >= 0x80 ? 4 : 0;
    }
    table[static_cast<int>('"')] = 1;
    table[static_cast<int>('\\')] = 2;
  }
};
constexpr StringClasses kStringClasses;

// Length of the valid UTF-8 sequence starting at p (p[0] >= 0x80), or 0 when invalid.
std::size_t utf8_sequence(const unsigned char* p, std::size_t available) {
  unsigned char c = p[0];
  // Tests the bound before it reads p[i], so a sequence cut off by the end of the text gives 0
  // instead of reading past it.
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < available && p[i] >= lo && p[i] <= hi;
  };
  // C0 and C1 could start only overlong two-byte forms and 80 to BF are continuation bytes, so
  // they all fall through to the final 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // After E0 a second byte below A0 would be an overlong form of a code point under U+0800.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // After ED a second byte above 9F would encode a surrogate: ED A0 80 would be U+D800, which
  // UTF-8 forbids.
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  // F0 needs a second byte of at least 90, since anything lower fits in three bytes. F4 below
  // stops at 8F because F4 90 would lie past U+10FFFF.
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Takes an int so that the -1 of peek and next_byte at the end of the text counts as "not a digit"
// and ends the digit loops.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 10^22 is the largest power of ten a double holds exactly. read_number relies on each entry being
// exact, so the table must not grow, and its bound of 22 must match the last index.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// Keeps the first failure: later calls change nothing, so callers may report again while
// unwinding. Answers false in either case, which lets them write "return fail_at(...)". Line and
// column are counted from the start of the text only now, so successful reading pays nothing for
// positions.
bool Reader::fail_at(std::uint64_t index, std::string_view message) {
  if (failed_) return false;
  failed_ = true;
  std::uint64_t start_of_line = 0;
  std::uint64_t line = 1;
  for (std::uint64_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  error_.assign(message);
  error_.append(" at line ");
  append_u64(error_, line);
  error_.append(" column ");
  // The index is the number of bytes up to and including the offending one, so columns count from
  // 1: in "[1 2]" the '2' is at offset 3, fail_peek passes 4, and the message says column 4.
  append_u64(error_, index - start_of_line);
  return false;
}

// Blames the byte consumed last, so it suits places where next_byte or eat has already passed the
// bad byte.
bool Reader::fail_here(std::string_view message) { return fail_at(pos_, message); }

// Blames the byte that is next but not consumed, hence the one added. At the end of the text there
// is no such byte, and the minimum keeps the index within the text.
bool Reader::fail_peek(std::string_view message) {
  return fail_at(std::min<std::uint64_t>(text_.size(), pos_ + 1), message);
}

// Leaves the byte it answers unconsumed. The cast to unsigned char keeps byte 0xFF at 255,
// distinct from the -1 that means the end.
int Reader::skip_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// Consumes what it answers, except at the end, where the position stays put and repeated calls go
// on answering -1.
int Reader::next_byte() {
  if (pos_ >= text_.size()) return -1;
  return static_cast<unsigned char>(text_[pos_++]);
}

// Counts down one nesting level and fails when the count reaches zero, which bounds the recursion
// of read_any. A leave() must match it once the closing bracket is reached.
bool Reader::enter() {
  if (--remaining_depth_ == 0) return fail_peek(messages::recursion_limit);
  return true;
}

bool Reader::open(char bracket, std::string_view expecting) {
  int c = skip_ws();
  if (c < 0) return fail_peek(messages::eof_value);
  if (c != static_cast<unsigned char>(bracket)) return invalid_type(expecting);
  // Done before the bracket is consumed, so that a recursion error points at the bracket itself.
  if (!enter()) return false;
  eat();
  return true;
}

// Answers 1 when an element starts at the position, 0 at ']' (left for end_array to consume) and
// -1 after recording a failure. The caller starts with `first` true and passes the same variable
// each round; it is cleared on the first element and decides whether a comma is required.
int Reader::next_element(bool& first) {
  int c = skip_ws();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c >= 0) {
    if (!first) {
      fail_peek(messages::expected_list_comma_or_end);
      return -1;
    }
    // A comma before any element also lands here: "[,1]" answers 1, and reading the element then
    // fails at the comma as an expected value.
    first = false;
  } else {
    fail_peek(messages::eof_list);
    return -1;
  }
  if (c == ']') {
    fail_peek(messages::trailing_comma);
    return -1;
  }
  if (c < 0) {
    fail_peek(messages::eof_value);
    return -1;
  }
  return 1;
}

// Works like next_element, but answers 1 only with the position on a quotation mark, which is what
// read_key counts on. The '}' is left for end_object.
int Reader::next_key(bool& first) {
  int c = skip_ws();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c >= 0) {
    if (!first) {
      fail_peek(messages::expected_object_comma_or_end);
      return -1;
    }
    first = false;
  } else {
    fail_peek(messages::eof_object);
    return -1;
  }
  if (c == '"') return 1;
  if (c == '}') {
    fail_peek(messages::trailing_comma);
  } else if (c < 0) {
    fail_peek(messages::eof_value);
  } else {
    fail_peek(messages::key_must_be_a_string);
  }
  return -1;
}

// Call only after next_key answered 1: the byte is dropped without a test. The key comes out with
// its escapes decoded.
bool Reader::read_key(std::string& key) {
  eat();  // the opening quote
  return read_string_body(key);
}

bool Reader::object_colon() {
  int c = skip_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c < 0) return fail_peek(messages::eof_object);
  return fail_peek(messages::expected_colon);
}

// After next_key has answered 0 the brace is known to be next and this just consumes it. The other
// branches choose the message for a reader that stops while members are left.
bool Reader::end_object() {
  int c = skip_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek(messages::trailing_comma);
  if (c < 0) return fail_peek(messages::eof_object);
  return fail_peek(messages::trailing_characters);
}

bool Reader::end_array() {
  int c = skip_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    // Looks past the comma to pick the message: "[1,]" is a trailing comma, while "[1,2]" closed
    // after one element has trailing characters, reported at the '2'.
    if (skip_ws() == ']') return fail_peek(messages::trailing_comma);
    return fail_peek(messages::trailing_characters);
  }
  if (c < 0) return fail_peek(messages::eof_list);
  return fail_peek(messages::trailing_characters);
}

// Consumes the closing brace if it is next, and records no error itself. A failure reported
// afterwards through fail_here then counts the brace in its position.
void Reader::before_object_failure() {
  if (skip_ws() == '}') eat();
}

// As for objects, but a comma and the blanks behind it are passed too, which moves the position up
// to the next element.
void Reader::before_array_failure() {
  int c = skip_ws();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    skip_ws();
  }
}

bool Reader::finish() {
  if (skip_ws() >= 0) return fail_peek(messages::trailing_characters);
  return true;
}

// Where the string that goes on at `from` ends: the next quotation mark that no backslash
// escapes, or the end of the text. Quotation marks are searched for, the rest skipped.
std::uint64_t Reader::closing_quote(std::uint64_t from) const {
  while (from < text_.size()) {
    // `from` must not lie between a backslash and the byte it escapes, since backslashes before it
    // are not counted.
    const void* found = std::memchr(text_.data() + from, '"', text_.size() - from);
    if (!found) break;
    const auto quote = static_cast<std::uint64_t>(static_cast<const char*>(found) - text_.data());
    std::uint64_t backslashes = 0;
    while (quote - backslashes > from && text_[quote - backslashes - 1] == '\\') ++backslashes;
    // An even run of backslashes consists of escaped backslashes, so the quote closes the string;
    // with an odd run the last one escapes the quote. In a\\" there are two and the quote closes;
    // in a\" there is one and the search goes on.
    if (backslashes % 2 == 0) return quote;
    from = quote + 1;
  }
  return text_.size();
}

// Starts just behind the opening quote and ends just behind the closing one. Bytes from `run` to
// the position are accepted but not yet copied; they are appended in one piece at an escape or at
// the closing quote, so text without escapes is copied once.
bool Reader::read_string_body(std::string& out) {
  out.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  const std::uint64_t size = text_.size();
  std::uint64_t run = pos_;
  bool bad_utf8 = false;
  bool reserved = false;
  while (true) {
    // Plain ASCII, most of any text, eight bytes at a time, up to the first byte that is not
    // (found by the lowest bit of the word's mask, assuming memory order from the low byte).
    bool found = false;
    while (pos_ + 8 <= size) {
      const std::uint64_t word = load8(text_.data() + pos_);
      // Adds the top bit of non-ASCII bytes to the escape mask, so the word loop stops on the same
      // classes as the table.
      const std::uint64_t mask = escape_mask8(word) | (word & kByteHighs);
      if (mask != 0) {
        // The mask bit of byte k is bit 8k+7, so dividing the count of trailing zeros by 8 gives
        // k: a quote in the fourth byte gives 31 / 8 = 3.
        pos_ += static_cast<std::uint64_t>(__builtin_ctzll(mask)) / 8;
        found = true;
        break;
      }
      pos_ += 8;
    }
    // Fewer than eight bytes are left and are tested singly, because another load8 would read past
    // the text.
    if (!found)
      while (pos_ < size && kStringClasses.table[data[pos_]] == 0) ++pos_;
    if (pos_ >= size) {
      pos_ = size;
      return fail_here(messages::eof_string);
    }
    switch (kStringClasses.table[data[pos_]]) {
      case 1:  // closing quote
        out.append(text_.data() + run, pos_ - run);
        ++pos_;
        // Invalid UTF-8 is reported once the whole string is read.
        if (bad_utf8) return fail_here(messages::invalid_unicode_code_point);
        return true;
      case 2:  // escape
        // A long text with escapes (a source file in an "open") would grow its string many
        // times: once it passes a few kilobytes, room for all its bytes to the closing quote
        // is taken at once, which the decoded text never exceeds.
        if (!reserved && out.size() >= kLongString) {
          // Sums what is decoded, what waits in the run, and what remains up to the closing quote.
          // `reserved` makes this search happen once per string, so many escapes do not rescan the
          // text.
          out.reserve(out.size() + (pos_ - run) + (closing_quote(pos_) - pos_));
          reserved = true;
        }
        out.append(text_.data() + run, pos_ - run);
        ++pos_;
        if (!read_escape(out)) return false;
        // The escape's own bytes are decoded into `out` already, so the next run begins behind
        // them.
        run = pos_;
        break;
      case 3:  // control character
        ++pos_;
        return fail_here(messages::control_character);
      default: {  // non-ASCII
        std::size_t n = utf8_sequence(data + pos_, size - pos_);
        // An invalid byte is stepped over singly and reading goes on, so a later error such as a
        // missing closing quote is reported instead of the bad encoding.
        if (n == 0) {
          bad_utf8 = true;
          n = 1;
        }
        pos_ += n;
      }
    }
  }
}

// The backslash is already consumed. Since next_byte passes the letter as well, an unknown escape
// is reported at that letter.
bool Reader::read_escape(std::string& out) {
  int c = next_byte();
  switch (c) {
    case -1: return fail_here(messages::eof_string);
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': return read_unicode_escape(out);
    default: return fail_here(messages::invalid_escape);
  }
}

// All four digits are consumed before a bad one is reported, so the error points at the last of
// the four whichever was wrong. `out` is set on success only.
bool Reader::read_hex4(unsigned& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here(messages::eof_string);
  }
  unsigned value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(static_cast<unsigned char>(text_[pos_ + i]));
    if (h < 0) valid = false;
    value = value * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (!valid) return fail_here(messages::invalid_escape);
  out = value;
  return true;
}

bool Reader::read_unicode_escape(std::string& out) {
  unsigned n = 0;
  if (!read_hex4(n)) return false;
  // A trailing surrogate cannot come first. Without this test it would be encoded below as three
  // bytes of invalid UTF-8.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(messages::lone_leading_surrogate);
  char32_t code = n;
  if (n >= 0xD800 && n <= 0xDBFF) {
    // A leading surrogate must be followed by an escaped trailing one.
    int c = peek();
    if (c < 0) return fail_here(messages::eof_string);
    eat();
    if (c != '\\') return fail_here(messages::unexpected_end_of_hex_escape);
    c = peek();
    if (c < 0) return fail_here(messages::eof_string);
    eat();
    if (c != 'u') return fail_here(messages::unexpected_end_of_hex_escape);
    unsigned n2 = 0;
    if (!read_hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(messages::lone_leading_surrogate);
    code = 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
  }
  // Encodes the code point as UTF-8 in one to four bytes: 0xE9 becomes C3 A9, and 0x1F600 becomes
  // F0 9F 98 80.
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return true;
}

// The caller has consumed the first letter and passes the rest. What follows the word is not
// looked at: in "nullx" the 'x' is left for the next step, such as finish, to reject.
bool Reader::read_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next_byte();
    if (c < 0) return fail_here(messages::eof_value);
    if (c != static_cast<unsigned char>(expected)) return fail_here(messages::expected_ident);
  }
  return true;
}

// Yields an unsigned integer, a signed one (negative and nonzero) or a double. A fraction, an
// exponent or an integer part beyond 64 bits makes it a double. The text positions of the digits
// are kept, so the exact digits can be read again when the accumulated value is not enough.
bool Reader::read_number(Number& out) {
  bool negative = false;
  if (peek() == '-') {
    eat();
    negative = true;
  }
  const std::uint64_t int_start = pos_;
  int c = next_byte();
  if (c < 0) return fail_here(messages::eof_value);
  std::uint64_t significand = 0;
  bool overflow = false;
  bool nonzero = false;
  if (c == '0') {
    // A leading zero must stand alone, so "01" fails at the '1'.
    if (is_digit(peek())) return fail_peek(messages::invalid_number);
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    nonzero = true;
    for (int d = peek(); is_digit(d); d = peek()) {
      auto digit = static_cast<std::uint64_t>(d - '0');
      if (!overflow) {
        // Tests before multiplying so that nothing wraps: 18446744073709551615 still fits, while a
        // last digit of 6 sets `overflow`. The remaining digits are then only consumed, and the
        // value comes from the text.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          overflow = true;
        } else {
          significand = significand * 10 + digit;
        }
      }
      eat();
    }
  } else {
    return fail_here(messages::invalid_number);
  }
  const std::uint64_t int_end = pos_;

  std::uint64_t frac_start = pos_;
  std::uint64_t frac_end = pos_;
  bool is_float = overflow;
  if (peek() == '.') {
    eat();
    frac_start = pos_;
    while (is_digit(peek())) {
      // `nonzero` covers the fraction too, because 0.001 with a huge positive exponent is out of
      // range, whereas 0.000 stays zero.
      if (text_[pos_] != '0') nonzero = true;
      eat();
    }
    frac_end = pos_;
    if (frac_end == frac_start) {
      return peek() >= 0 ? fail_peek(messages::invalid_number) : fail_peek(messages::eof_value);
    }
    is_float = true;
  }

  std::int64_t exponent = 0;
  int e = peek();
  if (e == 'e' || e == 'E') {
    eat();
    bool positive_exp = true;
    if (peek() == '+') {
      eat();
    } else if (peek() == '-') {
      eat();
      positive_exp = false;
    }
    int first = next_byte();
    if (first < 0) return fail_here(messages::eof_value);
    if (!is_digit(first)) return fail_here(messages::invalid_number);
    std::int32_t exp = first - '0';
    for (int d = peek(); is_digit(d); d = peek()) {
      eat();
      int digit = d - '0';
      if (exp > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent beyond 32 bits: out of range, or zero for a zero mantissa or a
        // negative exponent.
        if (nonzero && positive_exp) return fail_here(messages::number_out_of_range);
        while (is_digit(peek())) eat();
        out.kind = Value::Kind::floating;
        out.f = negative ? -0.0 : 0.0;
        return true;
      }
      exp = exp * 10 + digit;
    }
    exponent = positive_exp ? exp : -static_cast<std::int64_t>(exp);
    is_float = true;
  }

  if (!is_float) {
    if (!negative) {
      out.kind = Value::Kind::unsigned_integer;
      out.u = significand;
    } else if (significand == 0) {
      // An integer cannot hold the sign of "-0", so it becomes the double -0.0.
      out.kind = Value::Kind::floating;
      out.f = -0.0;
    } else if (significand <= (std::uint64_t{1} << 63)) {
      out.kind = Value::Kind::signed_integer;
      // Negates in unsigned arithmetic, so that 2^63 becomes the smallest signed 64-bit value
      // without signed overflow.
      out.i = static_cast<std::int64_t>(~significand + 1);
    } else {
      out.kind = Value::Kind::floating;
      out.f = -static_cast<double>(significand);
    }
    return true;
  }

  const std::int64_t frac_digits = static_cast<std::int64_t>(frac_end - frac_start);
  double value;
  std::uint64_t frac_value = 0;
  bool fast = !overflow && frac_digits <= 19;
  if (fast) {
    // Combine integer and fraction digits while they stay within 2^53.
    std::uint64_t combined = significand;
    // Appends the fraction digits to the integer part: "1.25" gives 125 with exp10 = -2, later
    // computed as 125 / 100. A wrapped `combined` does no harm, because `fast` is false by then.
    for (std::uint64_t i = frac_start; i < frac_end && fast; ++i) {
      auto digit = static_cast<std::uint64_t>(text_[i] - '0');
      if (combined > ((std::uint64_t{1} << 53) - digit) / 10) fast = false;
      combined = combined * 10 + digit;
    }
    frac_value = combined;
    // Needed for numbers without fraction digits, such as 9007199254740993e1, whose integer part
    // the loop has not tested against 2^53.
    fast = fast && combined <= (std::uint64_t{1} << 53);
  }
  std::int64_t exp10 = exponent - frac_digits;
  if (fast && exp10 >= -22 && exp10 <= 22) {
    // Both operands are exact, so one IEEE operation rounds correctly.
    value = static_cast<double>(frac_value);
    value = exp10 >= 0 ? value * kExactPowers[exp10] : value / kExactPowers[-exp10];
    if (negative) value = -value;
  } else {
    // The slow path joins the digits without the point, and exp10 accounts for it: 12.5e300
    // becomes "125" with exponent 299. The sign is passed separately.
    digits_.assign(text_.data() + int_start, int_end - int_start);
    digits_.append(text_.data() + frac_start, frac_end - frac_start);
    value = decimal_to_double(digits_, exp10, negative);
  }
  if (value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    return fail_here(messages::number_out_of_range);
  }
  out.kind = Value::Kind::floating;
  out.f = value;
  return true;
}

// Reads one value of any type, calling itself for elements and members. With `out` null the same
// syntax checks run but nothing is stored. Only tree mode tries packed bytes and normalizes
// objects; content mode keeps members as they were read, in order and with duplicates.
bool Reader::read_any(Value* out, Mode mode) {
  int c = skip_ws();
  switch (c) {
    case -1: return fail_peek(messages::eof_value);
    case 'n':
      eat();
      if (!read_ident("ull")) return false;
      if (out) out->data_.emplace<std::monostate>();
      return true;
    case 't':
      eat();
      if (!read_ident("rue")) return false;
      if (out) out->data_.emplace<bool>(true);
      return true;
    case 'f':
      eat();
      if (!read_ident("alse")) return false;
      if (out) out->data_.emplace<bool>(false);
      return true;
    case '"': {
      eat();
      // Strings are decoded even when skipped, so a bad escape or bad UTF-8 fails here as it would
      // in a kept value.
      if (!out) return read_string_body(scratch_);
      return read_string_body(out->data_.emplace<std::string>());
    }
    case '[': {
      if (!enter()) return false;
      eat();
      bool first = true;
      if (!out) {
        while (true) {
          int has = next_element(first);
          if (has < 0) return false;
          if (has == 0) break;
          if (!read_any(nullptr, mode)) return false;
        }
        leave();
        return end_array();
      }
      // Must come after enter(), because the slot depends on the current depth. Nested arrays use
      // other slots, or the shared deep one, which size_guess resets on each request.
      std::uint32_t& guess = size_guess(false);
      // On success the closing bracket is consumed and the level left, hence the immediate return.
      // On failure the position is untouched and the loop below starts at the first element.
      if (mode == Mode::tree && read_packed(*out, guess)) return true;
      // Elements are read straight into the array, its room first sized like the last array
      // read at this depth: the lists of a record's fields mostly share their lengths.
      Array elements;
      elements.reserve(guess);
      while (true) {
        int has = next_element(first);
        if (has < 0) return false;
        if (has == 0) break;
        if (!read_any(&elements.emplace_back(), mode)) return false;
      }
      guess = static_cast<std::uint32_t>(elements.size());
      leave();
      if (!end_array()) return false;
      // The array is moved in only after its closing bracket, so `out` does not receive a partly
      // read one.
      out->data_.emplace<Array>(std::move(elements));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      bool first = true;
      if (!out) {
        while (true) {
          int has = next_key(first);
          if (has < 0) return false;
          if (has == 0) break;
          if (!read_key(scratch_) || !object_colon()) return false;
          if (!read_any(nullptr, mode)) return false;
        }
        leave();
        return end_object();
      }
      // Members are read straight into the object, its room first sized like the last object
      // read at this depth: records in a list share their shape.
      std::uint32_t& guess = size_guess(true);
      Object members;
      members.reserve(guess);
      while (true) {
        int has = next_key(first);
        if (has < 0) return false;
        if (has == 0) break;
        Member& member = members.emplace_back();
        if (!read_key(member.key) || !object_colon()) return false;
        if (!read_any(&member.value, mode)) return false;
      }
      guess = static_cast<std::uint32_t>(members.size());
      leave();
      if (!end_object()) return false;
      // Runs on the complete member list, before it is moved into the value.
      if (mode == Mode::tree) normalize_object(members);
      out->data_.emplace<Object>(std::move(members));
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!read_number(n)) return false;
        if (out) {
          switch (n.kind) {
            case Value::Kind::unsigned_integer: out->data_.emplace<std::uint64_t>(n.u); break;
            case Value::Kind::signed_integer: out->data_.emplace<std::int64_t>(n.i); break;
            default: out->data_.emplace<double>(n.f); break;
          }
        }
        return true;
      }
      return fail_peek(messages::expected_value);
  }
}

// A file's bytes come as arrays of millions of small numbers: read as such, without a node per
// number. Only well-formed text of integers 0 to 255 counts; anything else (another number, a
// blank in an odd place, a syntax error) answers false at once, before a byte is kept, or after
// some, and the array is then read again as an ordinary one from its first element, so that
// every message and position stays what the ordinary reading gives.
bool Reader::read_packed(Value& out, std::uint32_t guess) {
  const char* const text = text_.data();
  const std::uint64_t n = text_.size();
  // Works on a local index and writes pos_ only at the end, which is what makes falling back to
  // the ordinary reading possible.
  std::uint64_t i = pos_;
  const auto blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
  };
  blanks();
  // Also turns away "[]", so an empty array is an ordinary Array and not empty Bytes.
  if (i >= n || !is_digit(text[i])) return false;
  Bytes bytes;
  // The guess of ordinary arrays at this depth, while it is small; a packed array leaves it as
  // it is, so that its millions of bytes never become the room of an ordinary array.
  if (guess <= 4096) bytes.reserve(guess);
  while (true) {
    unsigned value = static_cast<unsigned>(text[i++] - '0');
    // No leading zero: "0" stands alone.
    if (value != 0)
      for (int more = 0; more < 2 && i < n && is_digit(text[i]); ++more)
        value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    // Three digits reach at most 999, so `value` cannot overflow: 255 is kept and 256 makes the
    // whole array ordinary.
    if (value > 255) return false;
    // Rejects what would continue the number: a fourth digit as in 1000, a digit after a leading
    // zero as in 01, a fraction or an exponent.
    if (i < n && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E')) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
    blanks();
    if (i >= n) return false;
    if (text[i] == ']') break;
    if (text[i] != ',') return false;
    ++i;
    blanks();
    if (i >= n || !is_digit(text[i])) return false;
  }
  pos_ = i + 1;
  // Pairs with the enter() that read_any made before calling.
  leave();
  out.data_.emplace<Bytes>(std::move(bytes));
  return true;
}

// Answers a reference, so the caller can write the final size back for the next container of the
// same kind at this depth. A wrong guess costs room or regrowth, not correctness.
std::uint32_t& Reader::size_guess(bool object) {
  static constexpr std::uint32_t kUnknown = 4;
  const int depth = kMaxDepth + 1 - remaining_depth_;  // 1 for the outermost
  if (depth > kGuessedDepths) {
    // Deeper levels share one slot and get the default each time, so a size written back there is
    // not used again.
    deep_guess_ = kUnknown;
    return deep_guess_;
  }
  std::uint32_t& guess = guesses_[object ? 1 : 0][depth - 1];
  // Zero means nothing is recorded yet, or that the last container was empty; both take the
  // default.
  if (guess == 0) guess = kUnknown;
  return guess;
}

bool Reader::read_value(Value& out) { return read_any(&out, Mode::tree); }
bool Reader::read_content(Value& out) { return read_any(&out, Mode::content); }
bool Reader::skip_value() { return read_any(nullptr, Mode::skip); }

bool Reader::expected_value() {
  if (skip_ws() < 0) return fail_peek(messages::eof_value);
  return fail_peek(messages::expected_value);
}

// Answers false in every case. Scalars are read in full, so the message can show the value and the
// position lies behind it; for '[' and '{' the position stays before the bracket. If the scalar is
// itself malformed, its syntax error is reported instead.
bool Reader::invalid_type(std::string_view expected) {
  int c = skip_ws();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!read_ident("ull")) return false;
      found = messages::found_null();
      break;
    case 't':
      eat();
      if (!read_ident("rue")) return false;
      found = messages::found_bool(true);
      break;
    case 'f':
      eat();
      if (!read_ident("alse")) return false;
      found = messages::found_bool(false);
      break;
    case '"':
      eat();
      if (!read_string_body(scratch_)) return false;
      found = messages::found_string(scratch_);
      break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!read_number(n)) return false;
        found = n.kind == Value::Kind::unsigned_integer ? messages::found_unsigned(n.u)
                : n.kind == Value::Kind::signed_integer ? messages::found_signed(n.i)
                                                        : messages::found_float(n.f);
        break;
      }
      return fail_peek(messages::expected_value);
  }
  return fail_here(messages::invalid_type(found, expected));
}

Result<Value> parse(std::string_view text) {
  Reader reader(text);
  Value value;
  // finish() makes anything but blanks after the value an error, so "1 2" does not parse as 1.
  if (!reader.read_value(value) || !reader.finish()) return Error{reader.error()};
  return value;
}

Result<Value> parse_content(std::string_view text) {
  Reader reader(text);
  Value value;
  if (!reader.read_content(value) || !reader.finish()) return Error{reader.error()};
  return value;
}

// Answers the raw text of a member's value, without surrounding blanks: key a in {"a": [1, 2] }
// gives [1, 2]. The view points into `object`, whose bytes must outlive it. A missing key and
// malformed text both give nullopt.
std::optional<std::string_view> member_text(std::string_view object, std::string_view key) {
  Reader reader(object);
  if (reader.skip_ws() != '{' || !reader.enter()) return std::nullopt;
  reader.eat();
  std::optional<std::string_view> found;
  std::string name;
  for (bool first = true;;) {
    const int has = reader.next_key(first);
    if (has < 0) return std::nullopt;
    if (has == 0) break;
    if (!reader.read_key(name) || !reader.object_colon()) return std::nullopt;
    reader.skip_ws();
    const std::uint64_t start = reader.index();
    if (!reader.skip_value()) return std::nullopt;
    // Compares the decoded key, so one written with escapes matches too. The loop goes on after a
    // match: the last duplicate wins, and a syntax error further on still gives nullopt.
    if (name == key) found = object.substr(start, reader.index() - start);
  }
  reader.leave();
  if (!reader.end_object() || !reader.finish()) return std::nullopt;
  return found;
}

}  // namespace hdl_engine::json
