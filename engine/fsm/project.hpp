// State-machine views of a module, for the document's list of views.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fsm/interrupts.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm {

// One view per state machine recognised in the module, in the order found, with the
// interrupts that `records` (the document's, when given) attach to the module and each
// machine's parent; what it reports is appended to `diagnostics`. Never fails.
std::vector<model::Graphic> project(const model::Module& module, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics,
                                    const interrupts::Records* records = nullptr);

namespace machine {
class Gathered;
class ModuleScope;
}

// One machine of a region as the projection finds it: its view (none without states) and the
// warnings it raises, before those at an already warned span are dropped.
struct Machine {
  std::string state;
  std::string next;
  std::size_t register_region = 0;  // index in the module's regions
  std::optional<model::Graphic> view;
  std::vector<model::Diagnostic> warnings;
  // When asked for (fsm::machine::recognise): the actions its own processes give, which
  // `complete` turns into the view's again as long as those regions and the declarations
  // read the same.
  std::optional<std::vector<model::FsmAction>> first_actions;
  // Whether the view went through machine::complete; when not, Recognition::complete makes
  // it what a completed recognition gives.
  bool completed = true;
};

// The projection of one module region by region, for a caller that takes some regions'
// machines over from an earlier projection: what every machine reads of the whole module is
// gathered once, when the first region needs it.
class Recognition {
 public:
  // `interrupts` are the module's, as interrupts::Records::of gives them; `kept`, what the
  // last projection gathered of the module's declarations (machine::ModuleScope).
  Recognition(const model::Module& module, lexer::Language language,
              const lexer::TokenList& tokens, std::vector<interrupts::Source> interrupts = {},
              machine::Gathered* kept = nullptr);
  ~Recognition();
  Recognition(const Recognition&) = delete;
  Recognition& operator=(const Recognition&) = delete;

  // The machines whose case statement stands in region `index`, in (state, next) order,
  // each with its first actions when `first_actions`; without `completed`, their views are
  // left for `complete` where it can be (Machine::completed tells).
  std::vector<Machine> region(std::size_t index, bool first_actions = false,
                              bool completed = true);
  // A machine's view made again from the view as its own regions give it (a view with its
  // first actions back in place), its case statement standing in region `index`.
  model::Graphic complete(std::size_t index, model::Graphic view);

 private:
  machine::ModuleScope& scope();

  const model::Module& module_;
  lexer::Language language_;
  const lexer::TokenList& tokens_;
  std::vector<interrupts::Source> interrupts_;
  machine::Gathered* kept_;
  // The module as the machines read it when some value starts with a delay.
  std::optional<model::Module> undelayed_;
  std::unique_ptr<machine::ModuleScope> scope_;
};

// The warnings of the machines in order, each value span once.
class Warnings {
 public:
  void add(std::vector<model::Diagnostic>& diagnostics,
           const std::vector<model::Diagnostic>& found);

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> warned_;
};

}  // namespace hdl_engine::fsm
