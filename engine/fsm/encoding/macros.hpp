// Object-like text macros (`define S_IDLE 2'd0) that a SystemVerilog unit can read as named
// constants: older cores give their state codes this way.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"

namespace hdl_engine::fsm::encoding {

// The macros defined before `before`, by their use (`S_IDLE) -> the body as written. Only
// those whose text is certain there: a macro defined under a conditional, undefined again,
// defined twice with different bodies, taking arguments or continued over lines is left out,
// as is everything once `undefineall or an include could have changed what is defined.
// Empty for VHDL.
std::map<std::string, std::string> object_macros(const lexer::TokenList& tokens,
                                                 std::uint64_t before, lexer::Language language);

// The same as one text, for comparing what two readings of a unit saw.
std::string macros_key(const lexer::TokenList& tokens, std::uint64_t before,
                       lexer::Language language);

}  // namespace hdl_engine::fsm::encoding
