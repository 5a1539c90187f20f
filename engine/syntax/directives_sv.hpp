// Conditional and undefining directives as they stand among other text.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/lexer/token.hpp"

namespace hdl_engine::syntax {

// The tokens a directive that tests or undefines a macro (`ifdef USE_POWER_PINS, `ifndef,
// `elsif, `undef W) takes with its macro name: 2, or 1 when no name follows; 0 for any other
// token. The name names nothing of the code around it.
inline std::size_t sv_macro_directive_size(const lexer::Token& directive,
                                           const lexer::Token* next) {
  if (directive.kind != lexer::Kind::directive) return 0;
  const std::string_view w = directive.text();
  if (w != "`ifdef" && w != "`ifndef" && w != "`elsif" && w != "`undef") return 0;
  return next != nullptr && next->kind == lexer::Kind::word ? 2 : 1;
}

}  // namespace hdl_engine::syntax
