// The state-machine edits that add to a machine: a new state, a new interrupt signal, and
// the connection of an interrupt to a state. Each answers source edits or one sentence; the
// machine view is already selected and checked complete, and the caller sorts the edits.
#pragma once

#include <string_view>
#include <vector>

#include "engine/fsm/edit.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::fsm::state_edit {

// The action "state": the literal in the enumeration, a branch of the state case that stays
// in the new state, and in SystemVerilog a wider base range when needed.
Result<std::vector<presentation::SourceEdit>> add(std::string_view text,
                                                  const lexer::TokenList& tokens,
                                                  const model::SyntaxGraph& graph,
                                                  const model::Graphic& view,
                                                  lexer::Language language,
                                                  const edit::Edit& edit);

}  // namespace hdl_engine::fsm::state_edit

namespace hdl_engine::fsm::interrupts {

// The action "interrupt": a boolean signal declared in the machine's module, wrapped in the
// metadata that makes it the machine's interrupt.
Result<std::vector<presentation::SourceEdit>> add_signal(std::string_view text,
                                                         const lexer::TokenList& tokens,
                                                         const model::SyntaxGraph& graph,
                                                         const model::Graphic& view,
                                                         lexer::Language language,
                                                         const edit::Edit& edit);

// The action "create" from an interrupt node: an "if" after the machine's transition case
// that sends the machine to `destination` (the destination state's text) while the
// interrupt holds.
Result<std::vector<presentation::SourceEdit>> append(std::string_view text,
                                                     const lexer::TokenList& tokens,
                                                     const model::Region& region,
                                                     const model::Graphic& view,
                                                     const model::ViewNode& interrupt,
                                                     std::string_view destination,
                                                     lexer::Language language);

}  // namespace hdl_engine::fsm::interrupts
