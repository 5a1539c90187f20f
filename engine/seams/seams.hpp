// Stand-ins for the derivation steps that later work replaces: each adds nothing yet.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::seams {

// Architecture attachment: gives each entity's definition the architectures that name it.
void attach(std::vector<instances::Definition>& definitions,
            const std::vector<instances::ArchitectureDefinition>& architectures);

struct Resolved {
  model::SyntaxGraph syntax;
  std::uint64_t reused_semantics = 0;
};

// Name resolution, instance resolution and bindings: stage 2 to 3.
Resolved resolve(model::SyntaxGraph parsed, lexer::Language language);

}  // namespace hdl_engine::seams
