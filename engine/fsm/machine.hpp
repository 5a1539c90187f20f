// Recognising the state machines of one module: what the module gives every machine once,
// the candidate (state, next-state) pairs of a region, and one machine's view.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/analysis/inner_scopes.hpp"
#include "engine/analysis/spellings.hpp"
#include "engine/fsm/assignment_index.hpp"
#include "engine/fsm/encoding/resolver.hpp"
#include "engine/fsm/gathered.hpp"
#include "engine/fsm/interrupts.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::machine {

// What every machine of the module reads from the whole module, each piece gathered at most
// once and only when a machine asks for it. With `kept`, the pieces of the module's
// declarations are read from there when it holds them, and left there when gathered.
class ModuleScope {
 public:
  ModuleScope(const model::Module& module, lexer::Language language,
              const lexer::TokenList& tokens, std::vector<interrupts::Source> interrupts = {},
              Gathered* kept = nullptr);

  const model::Module& module() const { return module_; }
  lexer::Language language() const { return language_; }
  const lexer::TokenList& tokens() const { return tokens_; }
  // Key of every "state" or "constant" declaration -> its span, the later one winning.
  const std::map<std::string, source::Span>& declared();

  encoding::Resolver& resolver();
  const analysis::Spellings& spellings();
  const std::set<std::string>& scalars();
  const AssignmentIndex& assignments();
  // Whether one of the module's continuous assignments reads a name written as `name`.
  bool read_concurrently(std::string_view name) const;
  // Whether a declaration of the module has this name.
  bool declares(std::string_view name);
  // Whether the module's declarations name this key more than once (in a block or generate
  // of their own).
  bool redeclared(const std::string& key) {
    const std::set<std::string>& names = resolver().scope().redeclared;
    return !names.empty() && names.count(key) > 0 &&
           analysis::declared_more_than_once(module_, key, language_);
  }
  // A name the module sees from an imported package (a key).
  bool imports(std::string_view key) const;
  // VHDL: a key selected through one of the unit's open packages that it does not declare
  // (pkg.S_GONE after S_GONE left the package).
  bool selects_undeclared(std::string_view key) const;
  // The interrupt records attached to the module's ports and signals.
  const std::vector<interrupts::Source>& interrupts() const { return interrupts_; }

 private:
  const model::Module& module_;
  lexer::Language language_;
  const lexer::TokenList& tokens_;
  std::vector<interrupts::Source> interrupts_;
  Gathered* kept_ = nullptr;
  std::optional<std::map<std::string, source::Span>> declared_;
  std::optional<encoding::Resolver> resolver_;
  std::optional<analysis::Spellings> spellings_;
  std::optional<std::set<std::string>> scalars_;
  std::optional<AssignmentIndex> assignments_;
  std::optional<std::unordered_set<std::string>> declaration_keys_;
};

// An accepted pair of one region: its case statement's state variable and the variable that
// takes the next state, with the branch assignments listed for it.
struct Candidate {
  std::size_t region = 0;  // index in the module's regions
  std::string state;
  std::string next;
  const model::Region* register_process = nullptr;  // the region itself for one process
  std::vector<std::size_t> listed;                  // assignment indexes in the region
  // A VHDL record machine whose next state is an element of a process variable: the keys of
  // the record signal and of the signal that the register process copies into it whole
  // (r <= rin;). Empty otherwise.
  std::string record;
  std::string record_feed;
  // The key of the state case's selector when the case reads the record through the
  // variable that copies it (v.state of case v.state after v := r;); empty when it is `state`.
  std::string selector;
};

// The accepted pairs of the region, in (state, next) order.
std::vector<Candidate> candidates(ModuleScope& scope, std::size_t region);

// One machine's view, none when it has no states, and the warnings it raises in order (the
// caller drops those at a value span already warned about).
struct Result {
  std::optional<model::Graphic> view;
  std::vector<model::Diagnostic> warnings;
};

// With `first_actions`, also the view's actions as the machine's own processes give them,
// before the step that reads the rest of the module (`complete`), when continuous assignments
// read its state and no interrupt record lies in the module: an edit of those assignments
// alone changes only what that step makes of them. Without `completed` that step is left to
// the caller: the view then holds its first actions and no interrupts.
Result recognise(ModuleScope& scope, const Candidate& candidate,
                 std::optional<std::vector<model::FsmAction>>* first_actions = nullptr,
                 bool completed = true);

// The step of a machine's view that reads the whole module: the concurrent assignments that
// decode its state, every action's owner and text, and its interrupts. `region` is the
// machine's case region.
void complete(ModuleScope& scope, const model::Region& region, model::Graphic& view);

}  // namespace hdl_engine::fsm::machine
