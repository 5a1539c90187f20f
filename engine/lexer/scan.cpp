// Reading tokens: the character rules of SystemVerilog and VHDL.
#include "engine/lexer/scan.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "engine/unicode/unicode.hpp"

namespace hdl_engine::lexer {
namespace {

// ASCII byte classes; bytes from 0x80 on are decoded and looked up in the Unicode tables.
enum : std::uint8_t {
  kSpace = 1,        // White_Space
  kWordStart = 2,    // letter, '$', '_'
  kWordPart = 4,     // letter, digit, '$', '_'
  kIdentPart = 8,    // letter, digit, '_' (directive names)
  kNumberPart = 16,  // letter, digit, '_', '\'', '?'
  kBaseLetter = 32,  // what may follow a SystemVerilog apostrophe in a based literal
};

constexpr std::array<std::uint8_t, 128> make_classes() {
  std::array<std::uint8_t, 128> t{};
  for (int c : {'\t', '\n', '\v', '\f', '\r', ' '}) t[c] |= kSpace;
  for (int c = 0; c < 128; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (letter || c == '$' || c == '_') t[c] |= kWordStart;
    if (letter || digit || c == '$' || c == '_') t[c] |= kWordPart;
    if (letter || digit || c == '_') t[c] |= kIdentPart | kNumberPart;
  }
  t['\''] |= kNumberPart;
  t['?'] |= kNumberPart;
  for (char c : std::string_view("01xXzZsSbBoOdDhH"))
    t[static_cast<unsigned char>(c)] |= kBaseLetter;
  return t;
}

constexpr std::array<std::uint8_t, 128> kClasses = make_classes();

// Every byte: the ASCII classes, and kWide for the bytes of multi-byte characters, so that a
// run takes one lookup and one test per ASCII character.
constexpr std::uint8_t kWide = 64;
constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = kClasses[c];
  for (int c = 128; c < 256; ++c) t[c] = kWide;
  return t;
}
constexpr std::array<std::uint8_t, 256> kByteClasses = make_byte_classes();

inline std::uint8_t ascii_class(unsigned char b) { return kClasses[b]; }

inline unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Runs of characters that one predicate accepts; ASCII bytes go through the class table.
template <std::uint8_t AsciiMask, class Wide>
std::size_t run_of(std::string_view text, std::size_t i, Wide wide) {
  static_assert((AsciiMask & kWide) == 0);
  const std::size_t n = text.size();
  while (i < n) {
    const std::uint8_t c = kByteClasses[byte_at(text, i)];
    if (c & AsciiMask) {
      ++i;
      continue;
    }
    if (!(c & kWide)) break;
    std::size_t next = i;
    if (!wide(unicode::decode_utf8(text, next))) break;
    i = next;
  }
  return i;
}

std::size_t space_run(std::string_view text, std::size_t i) {
  return run_of<kSpace>(text, i, [](char32_t c) { return unicode::is_white_space(c); });
}

std::size_t word_run(std::string_view text, std::size_t i) {
  return run_of<kWordPart>(
      text, i, [](char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); });
}

std::size_t number_run(std::string_view text, std::size_t i, Language language) {
  const std::size_t n = text.size();
  const bool hash = language == Language::vhdl;
  while (i < n) {
    unsigned char b = byte_at(text, i);
    if (b < 0x80 && ((ascii_class(b) & kNumberPart) || (hash && b == '#'))) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// Up to, not including, the first carriage return or line feed.
std::size_t line_end(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

std::size_t next_char(std::string_view text, std::size_t i) {
  if (byte_at(text, i) < 0x80) return i + 1;
  unicode::decode_utf8(text, i);
  return i;
}

Lexeme block_comment(std::string_view text, std::size_t p) {
  std::size_t close = text.find("*/", p + 2);
  if (close == std::string_view::npos) return {Kind::error, text.size()};
  return {Kind::comment, close + 2};
}

Lexeme sv_string(std::string_view text, std::size_t p) {
  const std::size_t n = text.size();
  std::size_t i = p + 1;
  while (i < n) {
    char b = text[i];
    if (b == '"') return {Kind::string, i + 1};
    // A backslash takes the next byte with it; the rest of a multi-byte character follows
    // as bytes that are neither quote nor backslash.
    i += b == '\\' ? 2 : 1;
  }
  return {Kind::error, n};
}

Lexeme vhdl_string(std::string_view text, std::size_t p) {
  const std::size_t n = text.size();
  std::size_t i = p + 1;
  while (true) {
    const void* found = i < n ? std::memchr(text.data() + i, '"', n - i) : nullptr;
    if (!found) return {Kind::error, n};
    i = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (i + 1 < n && text[i + 1] == '"') {
      i += 2;  // a doubled quote stands for one quote inside the string
      continue;
    }
    return {Kind::string, i + 1};
  }
}

// Everything up to the first white-space character.
Lexeme sv_escaped(std::string_view text, std::size_t p) {
  const std::size_t n = text.size();
  std::size_t i = p + 1;
  while (i < n) {
    unsigned char b = byte_at(text, i);
    if (b < 0x80) {
      if (ascii_class(b) & kSpace) break;
      ++i;
    } else {
      std::size_t next = i;
      if (unicode::is_white_space(unicode::decode_utf8(text, next))) break;
      i = next;
    }
  }
  return {Kind::word, i};
}

Lexeme vhdl_extended(std::string_view text, std::size_t p) {
  const std::size_t n = text.size();
  std::size_t i = p + 1;
  while (i < n) {
    unsigned char b = byte_at(text, i);
    if (b == '\\') {
      if (i + 1 < n && text[i + 1] == '\\') {
        i += 2;
        continue;
      }
      return {i == p + 1 ? Kind::error : Kind::word, i + 1};
    }
    if (b < 0x80) {
      if (is_control(b)) return {Kind::error, i};
      ++i;
    } else {
      std::size_t next = i;
      if (is_control(unicode::decode_utf8(text, next))) return {Kind::error, i};
      i = next;
    }
  }
  return {Kind::error, n};
}

// The listed multi-character operators, the longest first where one extends another;
// everything else is a single character.
std::size_t operator_end(std::string_view text, std::size_t p) {
  const std::size_t n = text.size();
  auto at = [&](std::size_t k) { return p + k < n ? text[p + k] : '\0'; };
  const char c = text[p];
  const char c1 = at(1);
  switch (c) {
    case '<':
    case '>':
      if (c1 == c) return p + (at(2) == c ? 3 : 2);
      if (c1 == '=') return p + 2;
      break;
    case '=':
      if (c1 == '=') return p + (at(2) == '=' ? 3 : 2);
      if (c1 == '>') return p + 2;
      break;
    case '!':
      if (c1 == '=') return p + (at(2) == '=' ? 3 : 2);
      break;
    case '&':
    case '|':
      if (c1 == c) return p + 2;
      break;
    case ':':
      if (c1 == '=' || c1 == ':') return p + 2;
      break;
    case '/':
      if (c1 == '=') return p + 2;
      break;
    case '*':
      if (c1 == '*') return p + 2;
      break;
    case '+':
    case '-':
      if (c1 == ':') return p + 2;
      break;
    case '~':
      if (c1 == '^') return p + 2;
      break;
    case '^':
      if (c1 == '~') return p + 2;
      break;
    default: break;
  }
  return p + 1;
}

// What the first byte of a token decides, so that one table lookup picks the rule.
enum class Start : std::uint8_t {
  single,  // a one-character operator that no listed operator begins with
  op,      // may begin a listed operator
  space,
  word,
  digit,
  slash,
  dash,
  quote,
  apostrophe,
  backslash,
  backtick,
  wide,  // the lead byte of a multi-byte character, or a stray byte
};

constexpr std::array<Start, 256> make_starts() {
  std::array<Start, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80)
      t[c] = Start::wide;
    else if (kClasses[c] & kSpace)
      t[c] = Start::space;
    else if (kClasses[c] & kWordStart)
      t[c] = Start::word;
    else if (c >= '0' && c <= '9')
      t[c] = Start::digit;
    else
      t[c] = Start::single;
  }
  for (char c : std::string_view("<>=!&|:*+~^")) t[static_cast<unsigned char>(c)] = Start::op;
  t['/'] = Start::slash;
  t['-'] = Start::dash;
  t['"'] = Start::quote;
  t['\''] = Start::apostrophe;
  t['\\'] = Start::backslash;
  t['`'] = Start::backtick;
  return t;
}

constexpr std::array<Start, 256> kStarts = make_starts();

// Inlined into the scanning loop: a call per token costs as much as reading most tokens.
template <Language L>
[[gnu::always_inline]] inline Lexeme scan_in(std::string_view text, std::size_t p) {
  constexpr bool sv = L == Language::sv;
  const std::size_t n = text.size();
  const unsigned char b = byte_at(text, p);
  const char c1 = p + 1 < n ? text[p + 1] : '\0';
  switch (kStarts[b]) {
    case Start::single: return {Kind::op, p + 1};
    case Start::op: return {Kind::op, operator_end(text, p)};
    case Start::space: return {Kind::space, space_run(text, p + 1)};
    case Start::word: return {Kind::word, word_run(text, p + 1)};
    case Start::digit: return {Kind::number, number_run(text, p + 1, L)};
    case Start::slash:
      if constexpr (sv) {
        if (c1 == '/') return {Kind::comment, line_end(text, p + 2)};
      }
      // VHDL-2008 has the same delimited comments; "/*" is no operator pair in older VHDL.
      if (c1 == '*') return block_comment(text, p);
      return {Kind::op, operator_end(text, p)};
    case Start::dash:
      if constexpr (!sv) {
        if (c1 == '-') return {Kind::comment, line_end(text, p + 2)};
      }
      return {Kind::op, operator_end(text, p)};
    case Start::quote: return sv ? sv_string(text, p) : vhdl_string(text, p);
    case Start::apostrophe:
      if constexpr (sv) {
        const auto next = static_cast<unsigned char>(c1);
        if (next < 0x80 && (ascii_class(next) & kBaseLetter))
          return {Kind::number, number_run(text, p + 1, L)};
      } else {
        if (p + 1 < n) {
          const std::size_t after = next_char(text, p + 1);
          if (after < n && text[after] == '\'') return {Kind::number, after + 1};
        }
      }
      return {Kind::op, p + 1};
    case Start::backslash: return sv ? sv_escaped(text, p) : vhdl_extended(text, p);
    case Start::backtick:
      if constexpr (sv) return {Kind::directive, take_while(text, p + 1)};
      return {Kind::op, p + 1};
    case Start::wide: break;
  }
  std::size_t next = p;
  const char32_t c = unicode::decode_utf8(text, next);
  if (unicode::is_white_space(c)) return {Kind::space, space_run(text, next)};
  if (unicode::is_alphabetic(c)) return {Kind::word, word_run(text, next)};
  return {Kind::op, next};  // no listed operator starts with a non-ASCII character
}

template <Language L>
void scan_all(std::string_view text, std::uint64_t& next_id, std::vector<Token>& out) {
  const std::size_t n = text.size();
  std::size_t pos = 0;
  // A local counter: the caller's could alias the tokens' fields and be reloaded each time.
  std::uint64_t id = next_id;
  while (pos < n) {
    const Lexeme lexeme = scan_in<L>(text, pos);
    Token t;
    t.id = id++;
    t.span = {pos, lexeme.end};
    t.data = text.data() + pos;
    t.kind = lexeme.kind;
    out.push_back(t);
    pos = static_cast<std::size_t>(lexeme.end);
  }
  next_id = id;
}

}  // namespace

Lexeme scan(std::string_view text, std::uint64_t position, Language language) {
  const auto p = static_cast<std::size_t>(position);
  return language == Language::sv ? scan_in<Language::sv>(text, p)
                                  : scan_in<Language::vhdl>(text, p);
}

void scan_tokens(std::string_view text, Language language, std::uint64_t& next_id,
                 std::vector<Token>& out) {
  // Code averages between two and three bytes a token, spaces counted: room for two bytes a
  // token spares copying a large list once it runs out. Room never written is never touched.
  out.reserve(out.size() + text.size() / 2 + 16);
  if (language == Language::sv)
    scan_all<Language::sv>(text, next_id, out);
  else
    scan_all<Language::vhdl>(text, next_id, out);
}

std::uint64_t take_while(std::string_view text, std::uint64_t position) {
  return run_of<kIdentPart>(text, static_cast<std::size_t>(position), [](char32_t c) {
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
  });
}

std::uint64_t directive_line_end(std::string_view text, std::uint64_t from) {
  for (std::uint64_t i = from; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    std::uint64_t back = i;
    while (back > from && text[back - 1] == '\r') --back;
    if (back == from || text[back - 1] != '\\') return i;
  }
  return text.size();
}

}  // namespace hdl_engine::lexer
