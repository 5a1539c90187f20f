// Architecture attachment, with names and architectures matched through their keys, sorted.
#include "engine/instances/resolve/architecture.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::architecture {

// Links VHDL architectures to the entity definitions they name. Keys are made for both lists, then
// attach sorts views of them and walks the definitions one run of equal keys at a time, looking up
// the architectures of that key. The attaches rule decides each pair, and a key held by two or
// more VHDL definitions gets nothing. The key lists must run parallel to the lists they were made
// from, since a position in one is used as the position in the other.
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

bool attaches(const ArchitectureDefinition& architecture, const Definition& definition,
              std::size_t definitions_of_key) {
  return definitions_of_key == 1 &&
         lexer::same_identifier(architecture.entity, definition.name, lexer::Language::vhdl);
}

void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures) {
  attach(definitions, architectures, definition_keys(definitions), architecture_keys(architectures));
}

void attach(std::vector<Definition>& definitions,
            const std::vector<ArchitectureDefinition>& architectures,
            const std::vector<std::string>& definition_keys,
            const std::vector<std::string>& architecture_keys) {
  // Matched through the keys sorted rather than through maps of them: no key is copied.
  constexpr lexer::Language vhdl = lexer::Language::vhdl;
  using Keyed = std::pair<std::string_view, std::size_t>;
  std::vector<Keyed> names;
  for (std::size_t i = 0; i < definitions.size(); ++i)
    if (definitions[i].language == vhdl) {
      // Clearing comes before the early return below, so a call with no architectures still
      // empties what the VHDL definitions held from before.
      definitions[i].architectures.clear();
      names.emplace_back(definition_keys[i], i);
    }
  if (names.empty() || architectures.empty()) return;
  std::vector<Keyed> entities;
  entities.reserve(architectures.size());
  for (std::size_t a = 0; a < architectures.size(); ++a)
    entities.emplace_back(architecture_keys[a], a);
  // Stable: a bucket keeps the architectures in list order.
  std::stable_sort(entities.begin(), entities.end(),
                   [](const Keyed& x, const Keyed& y) { return x.first < y.first; });
  // Pairs order by key and then by index, so definitions of one key lie side by side for the run
  // count below.
  std::sort(names.begin(), names.end());
  for (std::size_t n = 0; n < names.size();) {
    const std::string_view key = names[n].first;
    std::size_t end = n + 1;
    while (end < names.size() && names[end].first == key) ++end;
    // With sorted keys alu, alu, fifo the first run is n = 0, end = 2 and has two holders, the
    // second has one; only fifo can receive architectures.
    const std::size_t holders = end - n;
    // Finds the first architecture whose key is not less than this one; when no architecture has
    // the key, the loop after it does not run.
    auto bucket = std::lower_bound(entities.begin(), entities.end(), key,
                                   [](const Keyed& x, std::string_view k) { return x.first < k; });
    for (; bucket != entities.end() && bucket->first == key; ++bucket)
      for (std::size_t d = n; d < end; ++d) {
        Definition& definition = definitions[names[d].second];
        const ArchitectureDefinition& architecture = architectures[bucket->second];
        if (attaches(architecture, definition, holders))
          definition.architectures.push_back(architecture);
      }
    n = end;
  }
}

}  // namespace hdl_engine::instances::architecture
