// SystemVerilog references into a named generate block (g_sync[i - 1].r): the block's name is
// no signal of the unit, and its signals are not drawn where another block reads them. Nor is
// an implicit net declared.
#pragma once

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// Every UNRESOLVED_NAME error whose name labels a begin/end block of its unit, or is an
// implicit net of it (a single name that a continuous assignment targets or an instance port
// other than an interface port is connected to, never followed by . or [), becomes a warning:
// valid code read in part. Runs after the instances are resolved. Costs nothing while no name
// is unresolved.
void settle_block_references(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                             lexer::Language language);

}  // namespace hdl_engine::analysis
