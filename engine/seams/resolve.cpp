// Stands for name and instance resolution: the parsed graph unchanged, nothing reused.
#include "engine/seams/seams.hpp"

#include <utility>

namespace hdl_engine::seams {

Resolved resolve(model::SyntaxGraph parsed, lexer::Language) {
  return Resolved{std::move(parsed), 0};
}

}  // namespace hdl_engine::seams
