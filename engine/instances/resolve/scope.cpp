// Own definitions, own architectures and the interfaces architectures take.
#include "engine/instances/resolve/scope.hpp"

#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::resolve {

std::vector<Definition> own_definitions(const model::SyntaxGraph& graph, std::string_view document) {
  std::vector<Definition> out;
  for (const model::Module& module : graph.modules) {
    if (!module.interface) continue;
    out.push_back(*module.interface);
    out.back().document = std::string(document);
    // Interface bundles are not read from the source yet.
    out.back().bundles.clear();
  }
  return out;
}

std::vector<ArchitectureDefinition> own_architectures(const model::SyntaxGraph& graph,
                                                      std::string_view document) {
  std::vector<ArchitectureDefinition> out;
  for (const model::Module& module : graph.modules) {
    if (module.kind != "architecture" || !module.architecture) continue;
    out.push_back(ArchitectureDefinition{std::string(document), module.name,
                                         module.architecture->name, module.span,
                                         module.architecture->span, module.complete});
  }
  return out;
}

namespace {

// The one definition of that language and name, or null when there is none or more than one.
const Definition* single_match(const std::vector<Definition>& definitions, std::string_view name,
                               lexer::Language language, std::size_t& count) {
  const Definition* found = nullptr;
  count = 0;
  for (const Definition& d : definitions) {
    if (d.language != language || !lexer::same_identifier(d.name, name, language)) continue;
    found = &d;
    ++count;
  }
  return count == 1 ? found : nullptr;
}

}  // namespace

void scope(model::SyntaxGraph& graph, const std::vector<Definition>& own,
           const std::vector<Definition>& library, lexer::Language language) {
  for (model::Module& module : graph.modules) {
    if (module.kind != "architecture") continue;
    std::size_t own_count = 0, library_count = 0;
    const Definition* match = single_match(own, module.name, language, own_count);
    if (own_count == 0) match = single_match(library, module.name, language, library_count);
    if (match)
      module.interface = *match;
    else
      module.interface.reset();
    // The interface is no longer the one the parser read with the unit.
    module.stamp = {};
  }
}

}  // namespace hdl_engine::instances::resolve
