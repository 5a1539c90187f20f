// What the edits of new states and interrupts share with the transition edits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"

namespace hdl_engine::fsm::state_edit {

// The start of the end of the case statement that holds `from` ("endcase", or the "end" of
// "end case"): the first one at the depth `from` stands at. `significant` holds no comment
// or white space, in text order. None when the tokens run out.
std::optional<std::uint64_t> case_end(std::span<const lexer::Token> significant,
                                      std::uint64_t from, lexer::Language language);

}  // namespace hdl_engine::fsm::state_edit
