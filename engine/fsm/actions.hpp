// The actions of a state machine: the outputs its processes drive, in two passes. The first
// reads the machine's processes; the second, once the view's edges and controls exist, adds
// the concurrent decodes and gives every action its text, execution and owner.
#pragma once

#include <string_view>
#include <vector>

#include "engine/fsm/assignment_index.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/fsm_context.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm::actions {

// The assignments of the machine's processes to targets decoded from the state `state` or the
// next state `next_state` (keys), sorted by span start, one per member of a choice. A case
// over `current` (the record copy's element, v.state after v := r;) decodes the current state.
std::vector<model::FsmAction> first_pass(const model::Module& module, lexer::Language language,
                                         const lexer::TokenList& tokens, std::string_view state,
                                         std::string_view next_state,
                                         const std::vector<model::FsmProcess>& processes,
                                         std::string_view current = {});

// Completes the actions of the view's machine record in place, its edges and controls being
// final. Does nothing to a view without a machine record.
void project(model::Graphic& view, const model::Module& module, lexer::Language language,
             const lexer::TokenList& tokens);
// The same with the module's assignment index, which a caller projecting several machines of
// one module builds once. `redeclared`: a block or generate declares the state's name again.
void project(model::Graphic& view, const AssignmentIndex& assignments, lexer::Language language,
             const lexer::TokenList& tokens, bool redeclared);

}  // namespace hdl_engine::fsm::actions
