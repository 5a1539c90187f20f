// Whether a text may serve as a new name: one usable identifier that is not a reserved word.
#include "engine/identifiers/identifiers.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/identifiers/keywords.hpp"
#include "engine/identifiers/word_set.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::identifiers {
namespace {

using lexer::Language;

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (lexer::is_control(unicode::decode_utf8(text, i))) return true;
  return false;
}

// The table's words, which live as long as the process.
WordSet words_of(const std::vector<std::string>& words) {
  return WordSet(std::vector<std::string_view>(words.begin(), words.end()));
}

}  // namespace

bool reserved(std::string_view text, Language language) {
  static const WordSet sv = words_of(keywords().sv);
  static const WordSet vhdl = words_of(keywords().vhdl);
  if (language == Language::sv) return sv.contains(text);
  // Every reserved word is short: a longer text needs no folding.
  char folded[64];
  if (text.size() > vhdl.longest() || text.size() > sizeof folded) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    folded[i] = b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : b;
  }
  return vhdl.contains(std::string_view(folded, text.size()));
}

bool valid_name(std::string_view text, Language language) {
  const std::string_view name = lexer::trim_white_space(text);
  if (name.empty()) return false;
  const lexer::Lexeme token = lexer::scan(name, 0, language);
  if (token.kind != lexer::Kind::word || token.end != name.size()) return false;

  if (name.front() == '\\') return name.size() > 1 && !holds_control(name);

  const bool sv = language == Language::sv;
  char32_t previous = 0;
  for (std::size_t i = 0; i < name.size();) {
    const bool first = i == 0;
    const char32_t c = unicode::decode_utf8(name, i);
    const bool letter = ascii_letter(c) || unicode::is_alphabetic(c);
    if (first && !(letter || (sv && c == '_'))) return false;
    if (!(letter || ascii_digit(c) || c == '_' || unicode::is_numeric(c) || (sv && c == '$')))
      return false;
    if (!sv && c == '_' && previous == '_') return false;
    previous = c;
  }
  if (!sv && name.back() == '_') return false;
  return !reserved(name, language);
}

namespace {

// The bytes of a diagram identity, by value: every record read checks its name with it.
struct IdentityBytes {
  bool allowed[256] = {};
  constexpr IdentityBytes() {
    for (int c = 0; c < 256; ++c)
      allowed[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_';
  }
};
constexpr IdentityBytes kIdentityBytes;

}  // namespace

bool valid_identity(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  bool ok = true;
  for (const char c : text) ok &= kIdentityBytes.allowed[static_cast<unsigned char>(c)];
  return ok;
}

}  // namespace hdl_engine::identifiers
