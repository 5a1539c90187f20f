// Building a document's binding index from its resolved outline and tokens.
#pragma once

#include <string_view>
#include <vector>

#include "engine/bindings/index.hpp"
#include "engine/bindings/scopes.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::bindings {

// Every declaration each module can see, with its uses in that module classified. Never
// fails: what it cannot settle becomes an exclusion or a limitation.
Index build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
            lexer::Language language, std::string_view document,
            scopes::Entities entities);

}  // namespace hdl_engine::bindings
