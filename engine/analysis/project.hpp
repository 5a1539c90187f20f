// The structure views of a document: per module its regions and signals joined by edges,
// followed by the module's state-machine views.
#pragma once

#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// `graph` is the resolved graph (regions carry their reads and writes); `tokens` the
// document's token list in text order. Diagnostics of the state-machine projection are
// appended to `diagnostics`. Never fails.
std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const std::vector<lexer::Token>& tokens,
                                    std::vector<model::Diagnostic>& diagnostics);

}  // namespace hdl_engine::analysis
