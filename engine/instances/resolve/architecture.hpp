// Attaching VHDL architecture bodies to the definitions of their entities.
#pragma once

#include <vector>

#include "engine/instances/definition.hpp"

namespace hdl_engine::instances::architecture {

// Replaces the architectures of every VHDL definition: copies of the architectures that name
// it, in list order, when its name is the name of no other VHDL definition of the list, and
// none when it is. SystemVerilog definitions stay as they are.
void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures);

}  // namespace hdl_engine::instances::architecture
