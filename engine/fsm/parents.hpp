// Parent machines: a machine all of whose transitions are guarded by another machine being
// in one state is drawn inside that state.
#pragma once

#include <span>

#include "engine/lexer/language.hpp"
#include "engine/model/graphic.hpp"

namespace hdl_engine::fsm {

// Sets the parent of every machine view of one module's list (views without a machine
// record are passed over): the one machine and state left once nearer parents win, else none.
void parents(std::span<model::Graphic> views, lexer::Language language);

}  // namespace hdl_engine::fsm
