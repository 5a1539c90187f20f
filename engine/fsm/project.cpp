// State-machine projection of a module: the machines of every region in order, each warning
// about a value span given once.
#include "engine/fsm/project.hpp"

#include <set>
#include <utility>

#include "engine/fsm/machine.hpp"

namespace hdl_engine::fsm {

std::vector<model::Graphic> project(const model::Module& module, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics) {
  std::vector<model::Graphic> views;
  machine::ModuleScope scope(module, language, tokens);
  // Value spans lie inside their module, so spans warned about by other modules never meet
  // this module's.
  std::set<std::pair<std::uint64_t, std::uint64_t>> warned;
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    for (const machine::Candidate& candidate : machine::candidates(scope, i)) {
      machine::Result result = machine::recognise(scope, candidate);
      for (model::Diagnostic& warning : result.warnings)
        if (warned.emplace(warning.span.start, warning.span.end).second)
          diagnostics.push_back(std::move(warning));
      if (result.view) views.push_back(std::move(*result.view));
    }
  }
  // Parent machines are settled here once the module's views are all made.
  return views;
}

}  // namespace hdl_engine::fsm
