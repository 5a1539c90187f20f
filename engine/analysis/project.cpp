// Module structure views of a document, each followed by the module's state-machine views.
#include "engine/analysis/project.hpp"

#include <utility>

#include "engine/analysis/entities.hpp"
#include "engine/analysis/module_view.hpp"
#include "engine/fsm/project.hpp"

namespace hdl_engine::analysis {

std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics,
                                    const fsm::interrupts::Records* interrupts) {
  // Both lookups are built once, before the loop, from the whole document's diagnostics, so each
  // module is checked against the same set.
  const module_view::UnresolvedNames unresolved(graph.diagnostics);
  const module_view::DiagnosticSpans spans(graph.diagnostics);
  std::vector<model::Graphic> views;
  // Room for one structure view per module only: three modules with two machines in total give
  // five views, so the list may still reallocate, and no reference into it may be kept across a
  // push_back.
  views.reserve(graph.modules.size());
  module_view::Scratch scratch;
  const EntityTable entities(graph.modules);
  for (const model::Module& module : graph.modules) {
    // An architecture's ports are its entity's: the interface of the last entity of its name.
    const instances::Definition* entity = nullptr;
    // The pointer stays null for other module kinds, for an architecture whose entity is not found
    // and for an entity without an interface. Otherwise it points into `graph`, which outlives the
    // builder.
    if (module.kind == "architecture")
      if (const std::optional<std::size_t> found = entities.find(module.name))
        if (const auto& interface = graph.modules[*found].interface) entity = &*interface;
    module_view::Builder builder(module, language, tokens, unresolved, entity);
    views.push_back(builder.build(scratch, spans.complete(module), nullptr));
    std::vector<model::Graphic> machines = fsm::project(module, language, tokens, diagnostics, interrupts);
    for (model::Graphic& machine : machines) views.push_back(std::move(machine));
  }
  return views;
}

}  // namespace hdl_engine::analysis
