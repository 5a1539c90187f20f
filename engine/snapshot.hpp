// A document's derived state at its current stage, as "derive" and "analyze" answer it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine {

// Borrows the document's lists: it must not outlive the document it was taken from.
struct Snapshot {
  std::uint64_t revision = 0;
  std::uint8_t stage = 0;
  lexer::Language language = lexer::Language::sv;
  lexer::LexStats lexical;
  const std::vector<lexer::Token>* tokens = nullptr;  // none: []
  const model::SyntaxGraph* syntax = nullptr;
  // Bindings and assistance do not exist yet: written as null at every stage.
  const std::vector<model::Graphic>* views = nullptr;
  std::uint64_t reused_semantics = 0;
  // Counters and presentation markers are owned; nothing computes them yet.
  std::vector<json::Value> counters;
  std::vector<json::Value> presentation_markers;
  const std::vector<instances::Definition>* library = nullptr;

  // All thirteen keys, ascending.
  json::Value to_value() const;
};

}  // namespace hdl_engine
