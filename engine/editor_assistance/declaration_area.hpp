// Where a declare quick fix inserts its signal declaration in a unit.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::editor_assistance {

// VHDL: the start of the unit's own "begin", the first that opens no function or procedure
// body of its declarative part (nested bodies included). SystemVerilog: the start of the
// unit's first region. None when the unit has no such place.
std::optional<std::uint64_t> declaration_area(const lexer::TokenList& tokens,
                                              const model::Module& module,
                                              lexer::Language language);

}  // namespace hdl_engine::editor_assistance
