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
// The same, with the keys definition_keys and architecture_keys give for these lists.
void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures,
            const std::vector<std::string>& definition_keys,
            const std::vector<std::string>& architecture_keys);

// The rule attach follows for one pair, for callers that gather a key's holders themselves:
// whether `architecture`, of the same key as `definition`, is attached to it when
// `definitions_of_key` VHDL definitions hold that key.
bool attaches(const ArchitectureDefinition& architecture, const Definition& definition,
              std::size_t definitions_of_key);

// The keys attachment matches by: of each definition's name (empty for a SystemVerilog one,
// which attachment leaves alone), and of each architecture's entity.
std::vector<std::string> definition_keys(const std::vector<Definition>& definitions);
std::vector<std::string> architecture_keys(const std::vector<ArchitectureDefinition>& architectures);

}  // namespace hdl_engine::instances::architecture
