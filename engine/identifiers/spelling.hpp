// The text form in which a typed name is inserted into source, and the key it is compared under.
#pragma once

#include <string>
#include <string_view>

#include "engine/lexer/language.hpp"

namespace hdl_engine::identifiers {

// Trimmed; a SystemVerilog escaped identifier gets the one blank that ends it.
std::string spelling(std::string_view text, lexer::Language language);

// Trimmed; VHDL: the identifier key (basic identifiers case-folded); SystemVerilog: without
// one leading backslash. Two names clash when their keys are equal.
std::string declaration_key(std::string_view text, lexer::Language language);

}  // namespace hdl_engine::identifiers
