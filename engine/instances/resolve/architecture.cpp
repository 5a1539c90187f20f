// Architecture attachment, with names and architectures indexed once by key.
#include "engine/instances/resolve/architecture.hpp"

#include <string>
#include <unordered_map>

#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::architecture {

void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures) {
  constexpr lexer::Language vhdl = lexer::Language::vhdl;
  std::unordered_map<std::string, std::size_t> names;
  for (const Definition& d : definitions)
    if (d.language == vhdl) ++names[lexer::identifier_key(d.name, vhdl)];
  if (names.empty()) return;
  // Equal identifiers have equal keys: only an entry's own bucket needs comparing.
  std::unordered_map<std::string, std::vector<const ArchitectureDefinition*>> by_entity;
  for (const ArchitectureDefinition& a : architectures)
    by_entity[lexer::identifier_key(a.entity, vhdl)].push_back(&a);
  for (Definition& d : definitions) {
    if (d.language != vhdl) continue;
    d.architectures.clear();
    const std::string key = lexer::identifier_key(d.name, vhdl);
    if (names[key] != 1) continue;
    const auto bucket = by_entity.find(key);
    if (bucket == by_entity.end()) continue;
    for (const ArchitectureDefinition* a : bucket->second)
      if (lexer::same_identifier(a->entity, d.name, vhdl)) d.architectures.push_back(*a);
  }
}

}  // namespace hdl_engine::instances::architecture
