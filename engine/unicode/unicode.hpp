// Unicode character properties, lower-casing and UTF-8 coding (Unicode 15.0 tables).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hdl_engine::unicode {

// Binary properties. Every code point above U+10FFFF has none of them.
bool is_white_space(char32_t c);     // White_Space
bool is_alphabetic(char32_t c);      // Alphabetic
bool is_numeric(char32_t c);         // general category Nd, Nl or No
bool is_cased(char32_t c);           // Cased
bool is_case_ignorable(char32_t c);  // Case_Ignorable

// Full lower-case mapping of one code point, without context or locale: writes 1..3 code
// points into out and returns their count (U+0130 gives U+0069 U+0307). U+03A3 maps to
// U+03C3 here; only to_lower knows when it is final.
int to_lower_full(char32_t c, char32_t out[3]);

// Decodes the code point starting at text[i] and moves i past it. Meant for valid UTF-8;
// a malformed or truncated sequence still never reads past the end: it yields U+FFFD and
// moves i by one byte. Requires i < text.size().
char32_t decode_utf8(std::string_view text, std::size_t& i);

// Appends c encoded as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t c);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view utf8);

// Lower-cases UTF-8 text with the full mapping and the final-sigma rule: U+03A3 becomes
// U+03C2 when a cased letter precedes it and none follows it, case-ignorable characters
// skipped on both sides; otherwise U+03C3. Pure ASCII text only has A-Z folded.
std::string to_lower(std::string_view utf8);

}  // namespace hdl_engine::unicode
