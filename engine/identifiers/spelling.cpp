// Spelling and declaration keys of typed names.
#include "engine/identifiers/spelling.hpp"

#include "engine/lexer/names.hpp"

namespace hdl_engine::identifiers {

// Makes the inserted text and the comparison key of a typed name.
std::string spelling(std::string_view text, lexer::Language language) {
  std::string out(lexer::trim_white_space(text));
  // Trimming removed the blank that ends an escaped identifier; without one, a following `;` would
  // join the name.
  if (language == lexer::Language::sv && !out.empty() && out.front() == '\\') out.push_back(' ');
  return out;
}

std::string declaration_key(std::string_view text, lexer::Language language) {
  std::string_view trimmed = lexer::trim_white_space(text);
  if (language == lexer::Language::vhdl) return lexer::identifier_key(trimmed, language);
  // `\foo` and `foo` thus share the key `foo`.
  if (!trimmed.empty() && trimmed.front() == '\\') trimmed.remove_prefix(1);
  return std::string(trimmed);
}

}  // namespace hdl_engine::identifiers
