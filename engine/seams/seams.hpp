// Stand-ins for the derivation steps that later work replaces: each adds nothing yet.
#pragma once

#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::seams {

// Architecture attachment: gives each entity's definition the architectures that name it.
void attach(std::vector<instances::Definition>& definitions,
            const std::vector<instances::ArchitectureDefinition>& architectures);

}  // namespace hdl_engine::seams
