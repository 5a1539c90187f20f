// Checks on the texts of appearance records.
#include "engine/presentation/text_checks.hpp"

#include <cstddef>

#include "engine/unicode/unicode.hpp"

namespace hdl_engine::presentation {

// Colours are tested byte by byte, while the other checks decode UTF-8; decode_utf8 moves the
// index past what it read, so those loops carry no step for it.
bool is_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = unicode::decode_utf8(text, i);
    // Compared after decoding, since bytes 0x80 to 0x9F also occur inside ordinary letters: É is
    // C3 89 in UTF-8 but decodes to U+00E9's capital, U+00C9, and passes.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!unicode::is_white_space(unicode::decode_utf8(text, i))) return false;
  }
  return true;
}

std::uint64_t scalar_count(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) unicode::decode_utf8(text, i);
  return n;
}

}  // namespace hdl_engine::presentation
