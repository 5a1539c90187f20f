// The editor's issues with their quick fixes, and the symbol marks of a document's source.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/bindings/build.hpp"
#include "engine/bindings/index.hpp"
#include "engine/editor_assistance/assistance.hpp"
#include "engine/editor_assistance/suggestions.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::editor_assistance {

// From the resolved outline's diagnostics and assignments and the binding index of the same
// state; `tokens` are the document's, over its current text. With `suggestions`, the name
// corrections of scopes that declare what they declared at the last inspection are taken
// from there, and this inspection's are left there.
Assistance inspect(const lexer::TokenList& tokens, lexer::Language language,
                   const model::SyntaxGraph& resolved, const bindings::Index& index,
                   SuggestionMemo* suggestions = nullptr);
// The same for an index the memo carried over whole from the one `before` was made from: its
// symbols are those of `before`, their spans moved.
Assistance inspect(const lexer::TokenList& tokens, lexer::Language language,
                   const model::SyntaxGraph& resolved, const bindings::Index& index,
                   const Assistance& before, const bindings::IndexMemo& memo,
                   SuggestionMemo* suggestions = nullptr);

}  // namespace hdl_engine::editor_assistance
