// The names an HDL expression or statement text uses: the one way names are read out of texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"

namespace hdl_engine::analysis {

// The identifier keys of the text's words, sorted byte-wise, each once, without operator
// words, literal words, standard type and conversion names, clock-edge words, system
// functions, and in VHDL the delay words and time units that follow a number. Never fails.
std::vector<std::string> names(std::string_view text, lexer::Language language);

// The same names appended to `out` as they occur, neither sorted nor made unique, for callers
// that gather the names of many texts and sort once.
void append_names(std::string_view text, lexer::Language language, std::vector<std::string>& out);

}  // namespace hdl_engine::analysis
