// The outline parser's entry: a document's tokens into its syntax graph, reusing unchanged regions.
#pragma once

#include <span>
#include <string_view>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::syntax {

// Outlines the document whose tokens (all of them, comments and spaces included) tile its text.
// `cache` holds the document's previous parse; on return it holds this one, whose graph is
// returned: it stays there, unchanged, until the cache is next parsed with or replaced.
// Never fails: what cannot be read becomes a diagnostic or an incomplete record.
const model::SyntaxGraph& parse(const lexer::TokenList& tokens, lexer::Language language,
                                RegionCache& cache);

}  // namespace hdl_engine::syntax
