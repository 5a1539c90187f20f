// Reading tokens: the character rules of SystemVerilog and VHDL.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"

namespace hdl_engine::lexer {

struct Lexeme {
  Kind kind = Kind::space;
  std::uint64_t end = 0;
};

// The token that starts at `position` (below the text's size). It depends only on the
// text from the position on, which is what lets the incremental lexer resume anywhere.
// Never fails; the token is at least one byte long.
Lexeme scan(std::string_view text, std::uint64_t position, Language language);

// Lexes the whole text from scratch, appending its tokens numbered from `next_id` (advanced
// past them). The tokens point into `text`.
void scan_tokens(std::string_view text, Language language, std::uint64_t& next_id,
                 std::vector<Token>& out);

// The end of the run of identifier characters (ASCII letters and digits, '_', Unicode
// alphabetic or numeric characters) starting at `position`; the run may be empty.
std::uint64_t take_while(std::string_view text, std::uint64_t position);

// The end of a directive's line from the offset on, lines continued by a backslash included.
std::uint64_t directive_line_end(std::string_view text, std::uint64_t from);

// Code points below 32 and from 127 to 159.
constexpr bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

}  // namespace hdl_engine::lexer
