// SystemVerilog subprogram prototypes: a function or task header that has no body.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/lexer/token.hpp"

namespace hdl_engine::syntax {

// Whether the `function` or `task` keyword at index `keyword` of the significant tokens
// begins a prototype, which ends with its header: import "DPI-C" [context | pure] function
// ...;, export "DPI-C" task t;, extern function ...;. Only tokens before the keyword are
// read. `Tokens` is any list of tokens indexed from 0 (the parser's, or a copied stretch).
template <class Tokens>
bool sv_prototype(const Tokens& tokens, std::size_t keyword) {
  std::size_t before = keyword;
  while (before > 0 && (tokens[before - 1].text() == "context" ||
                        tokens[before - 1].text() == "pure"))
    --before;
  if (before == 0) return false;
  const lexer::Token& word = tokens[before - 1];
  return word.kind == lexer::Kind::string || word.text() == "extern" ||
         word.text() == "import" || word.text() == "export";
}

}  // namespace hdl_engine::syntax
