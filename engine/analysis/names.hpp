// The names an HDL expression or statement text uses: the one way names are read out of texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"

namespace hdl_engine::analysis {

// The identifier keys of the text's words, sorted byte-wise, each once, without reserved
// words, literal words, predefined and library type and subprogram names, clock-edge words,
// system functions, members after "." and names in or of a package scope, the type of a
// cast, and in VHDL element names before "=>", library prefixes, and the delay words and
// time units that follow a number. Never fails.
std::vector<std::string> names(std::string_view text, lexer::Language language);

// The same names appended to `out` as they occur, neither sorted nor made unique, for callers
// that gather the names of many texts and sort once.
void append_names(std::string_view text, lexer::Language language, std::vector<std::string>& out);

// The names a process context reads: in SystemVerilog its whole event control; in VHDL its
// sensitivity list and the initial values of its declarations, never the declared names,
// types or subprogram bodies.
void append_context_names(std::string_view context, lexer::Language language,
                          std::vector<std::string>& out);

// A SystemVerilog concatenation target ({a, b[i]}): appends the names it writes (a, b) and
// those it reads (i). False, with nothing appended, for any other target.
bool append_concatenation(std::string_view target, lexer::Language language,
                          std::vector<std::string>& written, std::vector<std::string>& read);

}  // namespace hdl_engine::analysis
