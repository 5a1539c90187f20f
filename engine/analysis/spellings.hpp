// Source spellings: how a module's declared names are written where they differ from their keys.
#pragma once

#include <map>
#include <span>
#include <string>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

using Spellings = std::map<std::string, std::string>;

// The interface's spellings, updated by every declaration token of the module: a name written
// differently from its key maps to that writing, one written as its key loses its entry.
// `tokens` is the document's token list in text order (comments and spaces may be in it).
Spellings source_spellings(const model::Module& module, lexer::Language language,
                           const lexer::TokenList& tokens);

// The same rule applied onto a given map: the word tokens overlapping the module's span
// that are the name tokens of its declarations set or clear their entries, later ones last.
void apply_spellings(Spellings& spellings, const model::Module& module, lexer::Language language,
                     std::span<const lexer::Token> tokens);
// The same over a whole list, each name token looked up at its declaration's place.
void apply_spellings(Spellings& spellings, const model::Module& module, lexer::Language language,
                     const lexer::TokenList& tokens);

}  // namespace hdl_engine::analysis
