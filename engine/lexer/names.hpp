// Comparing and keying names: the one place that knows VHDL folds case and SystemVerilog does not.
#pragma once

#include <string>
#include <string_view>

#include "engine/lexer/language.hpp"

namespace hdl_engine::lexer {

// SystemVerilog names compare byte for byte, and so do escaped and extended identifiers
// (a text beginning with a backslash); VHDL basic identifiers compare with case folded.
bool same_identifier(std::string_view a, std::string_view b, Language language);

// What maps and sets of names are keyed by: a VHDL basic identifier's full lower-case form,
// any other text as written.
std::string identifier_key(std::string_view text, Language language);

// An expression's text as a key: trimmed, and in VHDL with every word replaced by its key,
// so that only the letter case of basic identifiers is lost.
std::string expression_key(std::string_view text, Language language);

// Exactly one token besides comments and white space, and that token is a word.
bool is_single_word(std::string_view text, Language language);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace hdl_engine::lexer
