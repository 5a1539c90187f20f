// Whether a text may serve as a new name: one usable identifier that is not a reserved word.
#pragma once

#include <string_view>

#include "engine/lexer/language.hpp"

namespace hdl_engine::identifiers {

// SystemVerilog: the text is a reserved word exactly. VHDL: it is one with ASCII letters
// folded, any other character compared as it is.
bool reserved(std::string_view text, lexer::Language language);

// The text, trimmed of white space, is one word token; an escaped or extended identifier
// needs a name and no control character; any other name is made of letters, digits and '_'
// (and '$' after the first character in SystemVerilog), starts with a letter (or '_' in
// SystemVerilog), in VHDL neither ends with '_' nor holds "__", and is not reserved.
bool valid_name(std::string_view text, lexer::Language language);

// A diagram identity (blocks, bundles, metadata records, state-machine objects): 1 to 80
// bytes, each an ASCII letter, an ASCII digit, '-', '.' or '_'.
bool valid_identity(std::string_view text);

}  // namespace hdl_engine::identifiers
