// Comparing and keying names by the rules of each language.
#include "engine/lexer/names.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/lexer/scan.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::lexer {
namespace {

bool starts_with_backslash(std::string_view text) { return !text.empty() && text.front() == '\\'; }

bool is_basic_vhdl(std::string_view text, Language language) {
  return language == Language::vhdl && !starts_with_backslash(text);
}

// Letters, digits and "_", a letter first: one word to every scan, so its key needs none.
bool is_plain_name(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !text.empty() && letter(text.front()) &&
         std::all_of(text.begin(), text.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

bool same_folded(std::string_view a, std::string_view b) {
  return unicode::to_lower(a) == unicode::to_lower(b);
}

std::string identifier_key(std::string_view text, Language language) {
  return is_basic_vhdl(text, language) ? unicode::to_lower(text) : std::string(text);
}

void append_identifier_key(std::string& key, std::string_view word, Language language) {
  if (!is_basic_vhdl(word, language)) {
    key += word;
    return;
  }
  const bool ascii = std::all_of(word.begin(), word.end(),
                                 [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  if (!ascii) {
    key += unicode::to_lower(word);
    return;
  }
  const std::size_t at = key.size();
  key.append(word);
  for (std::size_t i = at; i < key.size(); ++i)
    if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts begin and end with an ASCII byte that is no white space: nothing to decode.
  if (!text.empty()) {
    const auto front = static_cast<unsigned char>(text.front());
    const auto back = static_cast<unsigned char>(text.back());
    if (front < 0x80 && back < 0x80 && !unicode::is_white_space(front) &&
        !unicode::is_white_space(back))
      return text;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!unicode::is_white_space(unicode::decode_utf8(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Back to the lead byte of the last character; a stray continuation byte is its own one.
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0u) == 0x80u)
      --lead;
    std::size_t next = lead;
    const char32_t c = unicode::decode_utf8(text, next);
    // Bytes that are not one whole character are not white space either.
    if (next != end || !unicode::is_white_space(c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

std::string expression_key(std::string_view text, Language language) {
  const std::string_view trimmed = trim_white_space(text);
  if (language == Language::sv) return std::string(trimmed);
  // Most such texts are one plain name (a state, a signal): its key is its lower case.
  if (is_plain_name(trimmed)) {
    std::string key(trimmed);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
  std::string key;
  key.reserve(trimmed.size());
  std::uint64_t pos = 0;
  while (pos < trimmed.size()) {
    const Lexeme lexeme = scan(trimmed, pos, language);
    const std::string_view piece = trimmed.substr(pos, lexeme.end - pos);
    if (lexeme.kind == Kind::word)
      append_identifier_key(key, piece, language);
    else
      key += piece;
    pos = lexeme.end;
  }
  return key;
}

bool is_single_word(std::string_view text, Language language) {
  int others = 0;
  bool word = false;
  std::uint64_t pos = 0;
  while (pos < text.size()) {
    const Lexeme lexeme = scan(text, pos, language);
    if (lexeme.kind != Kind::comment && lexeme.kind != Kind::space) {
      if (++others > 1) return false;
      word = lexeme.kind == Kind::word;
    }
    pos = lexeme.end;
  }
  return others == 1 && word;
}

}  // namespace hdl_engine::lexer
