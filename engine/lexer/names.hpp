// Comparing and keying names: the one place that knows VHDL folds case and SystemVerilog does not.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/lexer/language.hpp"

namespace hdl_engine::lexer {

// Byte equality. Names and token texts are short and mostly differ in length or in their
// first byte: both are settled before calling memcmp.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 1) return a.empty() || a[0] == b[0];
  return a[0] == b[0] && std::memcmp(a.data() + 1, b.data() + 1, a.size() - 1) == 0;
}

// Two VHDL basic identifiers of which one holds more than ASCII: full Unicode case folding.
bool same_folded(std::string_view a, std::string_view b);

// SystemVerilog names compare byte for byte, and so do escaped and extended identifiers
// (a text beginning with a backslash); VHDL basic identifiers compare with case folded.
// Inline: the parser asks this of nearly every token several times.
inline bool same_identifier(std::string_view a, std::string_view b, Language language) {
  if (language == Language::sv) return same_text(a, b);
  if (!a.empty() && a.front() == '\\') return same_text(a, b);
  if (!b.empty() && b.front() == '\\') return same_text(a, b);
  // Folding ASCII keeps lengths; only other characters may fold to another length.
  if (a.size() == b.size()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if ((x | y) >= 0x80) return same_folded(a, b);
      if (x == y) continue;
      if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
    }
    return true;
  }
  bool ascii = true;
  for (const std::string_view text : {a, b})
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return !ascii && same_folded(a, b);
}

// What maps and sets of names are keyed by: a VHDL basic identifier's full lower-case form,
// any other text as written.
std::string identifier_key(std::string_view text, Language language);
// The same appended to `key`: an ASCII basic identifier, the most common word, needs no string
// of its own.
void append_identifier_key(std::string& key, std::string_view word, Language language);

// An expression's text as a key: trimmed, and in VHDL with every word replaced by its key,
// so that only the letter case of basic identifiers is lost.
std::string expression_key(std::string_view text, Language language);

// Exactly one token besides comments and white space, and that token is a word.
bool is_single_word(std::string_view text, Language language);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace hdl_engine::lexer
