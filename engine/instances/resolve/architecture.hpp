// Attaching VHDL architecture bodies to the definitions of their entities.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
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

// A few keys, asked about for every key of a library: most answers come from a filter on the
// key's length and its end bytes, without hashing the key.
class Touched {
 public:
  void insert(std::string_view key) {
    keys_.insert(key);
    filter_.set(slot(key));
  }
  bool has(std::string_view key) const { return filter_.test(slot(key)) && keys_.count(key) != 0; }

 private:
  static std::size_t slot(std::string_view key) {
    if (key.empty()) return 0;
    return (key.size() * 131 + static_cast<unsigned char>(key.front()) * 31 +
            static_cast<unsigned char>(key.back())) & 1023;
  }
  std::unordered_set<std::string_view> keys_;
  std::bitset<1024> filter_;
};

// The same attachment with the keys given, index for index. With `touched`, only the
// definitions whose key is there are attached again; the others keep what they hold, which
// is their attachment as long as no definition or architecture of another key came or went.
void attach(std::vector<Definition>& definitions, const std::vector<std::string_view>& keys,
            const std::vector<ArchitectureDefinition>& architectures,
            const std::vector<std::string_view>& entity_keys,
            const Touched* touched);

}  // namespace hdl_engine::instances::architecture
