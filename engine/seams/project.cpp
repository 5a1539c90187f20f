// Stands for the view projection with blocks, bundles and metadata: no views.
#include "engine/seams/seams.hpp"

namespace hdl_engine::seams {

std::vector<json::Value> project(model::SyntaxGraph&, const lexer::TokenList&, lexer::Language) {
  return {};
}

}  // namespace hdl_engine::seams
