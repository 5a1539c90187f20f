// The pieces of adding an interrupt signal to a machine's module: where its declaration goes
// and its metadata record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::fsm::interrupts {

// Where the interrupt's declaration is inserted: in VHDL the start of the "signal" that
// declares the state variable (`state`, a key), so that the new signal stands before it; in
// SystemVerilog the end of the module header's ";". `module_tokens` are the module's
// significant tokens.
Result<std::uint64_t> declaration_point(const model::Module& module,
                                        std::span<const lexer::Token> module_tokens,
                                        std::string_view state, lexer::Language language);

// The metadata record of an interrupt of machine `machine` (its state variable as the view
// holds it) placed at (x, y) in the view of key `view_key`.
json::Value interrupt_record(std::string_view id, std::string_view machine,
                             std::string_view view_key, double x, double y);

}  // namespace hdl_engine::fsm::interrupts
