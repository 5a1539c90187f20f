// Parent machines: a machine all of whose transitions are guarded by another machine being
// in one state is drawn inside that state.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/model/graphic.hpp"

namespace hdl_engine::fsm {

// Sets the parent of every machine view of one module's list (views without a machine
// record are passed over): the one machine and state left once nearer parents win, else none.
void parents(std::span<model::Graphic> views, lexer::Language language);

// What parents() reads of one view: the label parts that every edge carries and that may name
// a machine state, as keys, sorted; none without edges. They depend on the edge labels only.
std::vector<std::string> parent_keys(const model::Graphic& view, lexer::Language language);

// The same with each view's keys read before (one per view, none for views without a machine
// record), so that views kept from an earlier projection need not be read again.
void parents(std::span<model::Graphic> views,
             std::span<const std::vector<std::string>* const> keys, lexer::Language language);

}  // namespace hdl_engine::fsm
