// State-machine projection of a module: the machines of every region in order, each warning
// about a value span given once.
#include "engine/fsm/project.hpp"

#include <optional>
#include <utility>

#include "engine/fsm/machine.hpp"
#include "engine/fsm/one_hot.hpp"
#include "engine/fsm/parents.hpp"

namespace hdl_engine::fsm {

Recognition::Recognition(const model::Module& module, lexer::Language language,
                         const lexer::TokenList& tokens,
                         std::vector<interrupts::Source> interrupts, machine::Gathered* kept)
    : scope_(std::make_unique<machine::ModuleScope>(module, language, tokens,
                                                    std::move(interrupts), kept)) {}

Recognition::~Recognition() = default;

std::vector<Machine> Recognition::region(std::size_t index, bool first_actions,
                                         bool completed) {
  std::vector<Machine> out;
  const model::Module& module = scope_->module();
  for (const machine::Candidate& candidate : machine::candidates(*scope_, index)) {
    Machine made;
    machine::Result result = machine::recognise(
        *scope_, candidate, first_actions ? &made.first_actions : nullptr, completed);
    made.completed = completed;
    made.state = candidate.state;
    made.next = candidate.next;
    made.register_region =
        static_cast<std::size_t>(candidate.register_process - module.regions.data());
    made.view = std::move(result.view);
    made.warnings = std::move(result.warnings);
    out.push_back(std::move(made));
  }
  if (!out.empty()) return out;
  // A one-hot machine, read over its bit names in a module of its own.
  // One the reader declines is no machine, and a warning says so.
  const auto declined = [&] {
    if (std::optional<model::Diagnostic> warning =
            one_hot::unread(module, index, scope_->language())) {
      Machine made;
      made.register_region = index;
      made.warnings.push_back(std::move(*warning));
      out.push_back(std::move(made));
    }
    return out;
  };
  std::optional<one_hot::Rewrite> read =
      one_hot::rewrite(module, index, scope_->tokens(), scope_->language());
  if (!read) return declined();
  machine::ModuleScope scope(read->module, scope_->language(), scope_->tokens(),
                             scope_->interrupts());
  for (const machine::Candidate& candidate : machine::candidates(scope, index)) {
    if (candidate.state != read->state || candidate.next != read->next) continue;
    machine::Result result = machine::recognise(scope, candidate);
    Machine made;
    made.state = candidate.state;
    made.next = candidate.next;
    made.register_region =
        static_cast<std::size_t>(candidate.register_process - read->module.regions.data());
    made.view = std::move(result.view);
    made.warnings = std::move(result.warnings);
    out.push_back(std::move(made));
  }
  if (out.empty()) return declined();
  return out;
}

model::Graphic Recognition::complete(std::size_t index, model::Graphic view) {
  machine::complete(*scope_, scope_->module().regions[index], view);
  return view;
}

// Value spans lie inside their module, so spans warned about by other modules never meet
// this module's.
void Warnings::add(std::vector<model::Diagnostic>& diagnostics,
                   const std::vector<model::Diagnostic>& found) {
  for (const model::Diagnostic& warning : found)
    if (warned_.emplace(warning.span.start, warning.span.end).second)
      diagnostics.push_back(warning);
}

std::vector<model::Graphic> project(const model::Module& module, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics,
                                    const interrupts::Records* records) {
  std::vector<model::Graphic> views;
  Recognition recognition(module, language, tokens,
                          records ? records->of(module) : std::vector<interrupts::Source>());
  Warnings warnings;
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    for (Machine& machine : recognition.region(i)) {
      warnings.add(diagnostics, machine.warnings);
      if (machine.view) views.push_back(std::move(*machine.view));
    }
  }
  parents(views, language);
  return views;
}

}  // namespace hdl_engine::fsm
