// State-machine views of a module, for the document's list of views.
#pragma once

#include <span>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm {

// One view per state machine recognised in the module, in the order found; what it reports
// is appended to `diagnostics`. Never fails.
std::vector<model::Graphic> project(const model::Module& module, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics);

}  // namespace hdl_engine::fsm
