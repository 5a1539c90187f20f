// Macro uses a SystemVerilog unit reads whole: a use of a macro whose text the unit's
// definitions give for certain and which names nothing (3'd0, or (2'd0 + (n)) called with
// its actuals) leaves no name or statement of the outline unread.
#pragma once

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// Marks whole each region whose only unread text is such macros, and drops the
// pending-preprocessing warning of each such use inside a whole region: nothing there waits
// for an expansion. Runs once the units know the headers they include; VHDL is left as it is.
void settle_macro_uses(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                       lexer::Language language);

}  // namespace hdl_engine::analysis
