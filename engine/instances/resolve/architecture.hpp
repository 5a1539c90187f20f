// Attaching VHDL architecture bodies to the definitions of their entities.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/instances/definition.hpp"

namespace hdl_engine::instances::architecture {

// Replaces the architectures of every VHDL definition: copies of the architectures that name
// it, in list order, when its name is the name of no other VHDL definition of the list, and
// none when it is. SystemVerilog definitions stay as they are.
void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures);

// The keys attachment matches by: of each definition's name (empty for a SystemVerilog one,
// which attachment leaves alone), and of each architecture's entity.
std::vector<std::string> definition_keys(const std::vector<Definition>& definitions);
std::vector<std::string> architecture_keys(const std::vector<ArchitectureDefinition>& architectures);

}  // namespace hdl_engine::instances::architecture
