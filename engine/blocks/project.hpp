// Block views in derivation: each unit's structure view replaced by its unit-scope view and
// followed by one view per block of the unit.
#pragma once

#include <span>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"

namespace hdl_engine::blocks {

struct Projection {
  std::vector<model::Diagnostic> warnings;
  bool blocks = false;  // whether any block was accepted; `views` is filled only then
  std::vector<model::Graphic> views;
};

// Over annotations read already; `views` (as the structure projection made them) are only
// read: with no block the result holds no views, and the caller keeps its own.
Projection project(const model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                   std::span<const presentation::Annotation> annotations,
                   const std::vector<model::Graphic>& views);

// Reads the tokens' annotations and rebuilds `views` in place; the block warnings.
std::vector<model::Diagnostic> project(const model::SyntaxGraph& graph,
                                       const lexer::TokenList& tokens,
                                       std::vector<model::Graphic>& views);

}  // namespace hdl_engine::blocks
