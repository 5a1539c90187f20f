// Checks on the texts of appearance records: colours, control characters, blank names.
#pragma once

#include <cstdint>
#include <string_view>

namespace hdl_engine::presentation {

// "#" and six hexadecimal digits of either case, seven bytes in all.
bool is_hex_color(std::string_view text);

// Holds a character from U+0000 to U+001F or from U+007F to U+009F.
bool has_control(std::string_view text);

// Empty, or only Unicode White_Space characters.
bool is_blank(std::string_view text);

// The number of Unicode scalar values (a malformed byte counts as one).
std::uint64_t scalar_count(std::string_view text);

}  // namespace hdl_engine::presentation
