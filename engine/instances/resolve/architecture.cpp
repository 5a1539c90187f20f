// Architecture attachment, with names and architectures indexed once by key.
#include "engine/instances/resolve/architecture.hpp"

#include <string>
#include <unordered_map>

#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::architecture {

std::vector<std::string> definition_keys(const std::vector<Definition>& definitions) {
  std::vector<std::string> keys;
  keys.reserve(definitions.size());
  for (const Definition& d : definitions)
    keys.push_back(d.language == lexer::Language::vhdl
                       ? lexer::identifier_key(d.name, lexer::Language::vhdl)
                       : std::string());
  return keys;
}

std::vector<std::string> architecture_keys(const std::vector<ArchitectureDefinition>& architectures) {
  std::vector<std::string> keys;
  keys.reserve(architectures.size());
  for (const ArchitectureDefinition& a : architectures)
    keys.push_back(lexer::identifier_key(a.entity, lexer::Language::vhdl));
  return keys;
}

void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures) {
  const std::vector<std::string> keys = definition_keys(definitions);
  const std::vector<std::string> entity_keys = architecture_keys(architectures);
  constexpr lexer::Language vhdl = lexer::Language::vhdl;
  std::unordered_map<std::string_view, std::size_t> names;
  for (std::size_t i = 0; i < definitions.size(); ++i)
    if (definitions[i].language == vhdl) ++names[keys[i]];
  if (names.empty()) return;
  // Equal identifiers have equal keys: only an entry's own bucket needs comparing.
  std::unordered_map<std::string_view, std::vector<const ArchitectureDefinition*>> by_entity;
  for (std::size_t i = 0; i < architectures.size(); ++i)
    if (names.count(entity_keys[i]) != 0)
      by_entity[entity_keys[i]].push_back(&architectures[i]);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    Definition& d = definitions[i];
    if (d.language != vhdl) continue;
    d.architectures.clear();
    if (names[keys[i]] != 1) continue;
    const auto bucket = by_entity.find(keys[i]);
    if (bucket == by_entity.end()) continue;
    for (const ArchitectureDefinition* a : bucket->second)
      if (lexer::same_identifier(a->entity, d.name, vhdl)) d.architectures.push_back(*a);
  }
}

}  // namespace hdl_engine::instances::architecture
