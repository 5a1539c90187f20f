// Stands for the outline parser: an empty syntax graph.
#include "engine/seams/seams.hpp"

namespace hdl_engine::seams {

model::SyntaxGraph parse(const lexer::TokenList&, lexer::Language) { return {}; }

}  // namespace hdl_engine::seams
