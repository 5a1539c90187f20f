// State-machine actions. Both passes read the module through indexes built once per call
// (assignments by span, case choices by selector and value), so that an action costs a few
// bisections and no scan of the module; action texts are cut from the token list found by
// bisection as well.
#include "engine/fsm/actions.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/analysis/inner_scopes.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::fsm::actions {

namespace {

using lexer::Language;

std::string key_of(std::string_view text, Language language) {
  return lexer::expression_key(text, language);
}

bool default_choice(std::string_view key) { return key == "others" || key == "default"; }

// The choices of the case statements over the state or next-state variable, by (selector key,
// value key), each list in module order.
using ChoiceIndex =
    std::map<std::pair<std::string, std::string>, std::vector<const model::CaseChoice*>>;

ChoiceIndex choices_over(const model::Module& module, Language language, std::string_view state,
                         std::string_view next_state) {
  ChoiceIndex index;
  for (const model::Region& region : module.regions)
    for (const model::CaseStatement& statement : region.case_statements) {
      std::string selector = key_of(statement.selector, language);
      if (selector != state && selector != next_state) continue;
      for (const model::CaseChoice& choice : statement.choices)
        index[{selector, key_of(choice.value, language)}].push_back(&choice);
    }
  return index;
}

bool contains(source::Span outer, source::Span inner) {
  return outer.start <= inner.start && outer.end >= inner.end;
}

// Stable; actions mostly come in order already, and moving them is not cheap.
void sort_by_start(std::vector<model::FsmAction>& actions) {
  const auto before = [](const model::FsmAction& a, const model::FsmAction& b) {
    return a.span.start < b.span.start;
  };
  if (!std::is_sorted(actions.begin(), actions.end(), before))
    std::stable_sort(actions.begin(), actions.end(), before);
}

model::FsmAction action_of(const model::Assignment& assignment) {
  model::FsmAction action;
  action.target = assignment.target;
  action.value = assignment.value;
  action.op = assignment.op;
  action.guards = assignment.guards;
  action.span = assignment.span;
  return action;
}

// What the second pass asks of a guard, lexed once per distinct text: guards repeat, the
// outer conditions of a case standing on every assignment in it.
class Guards {
 public:
  explicit Guards(Language language) : language_(language) {}

  struct Facts {
    bool pure_event = false;  // an edge call standing alone
    bool names_edge = false;  // `events` finds an edge
    std::string key;          // compact
  };

  const Facts& of(const std::string& guard) {
    auto at = facts_.find(guard);
    if (at == facts_.end()) {
      Facts facts{pure_event(guard, language_).has_value(), !events(guard, language_).empty(),
                  compact(guard, language_)};
      at = facts_.emplace(guard, std::move(facts)).first;
    }
    return at->second;
  }

  // The compact keys of the guards that are not pure events, sorted, each once.
  std::vector<std::string> keys(const std::vector<std::string>& guards) {
    std::vector<std::string> out;
    out.reserve(guards.size());
    for (const std::string& guard : guards)
      if (const Facts& facts = of(guard); !facts.pure_event) out.push_back(facts.key);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  Language language_;
  std::map<std::string, Facts, std::less<>> facts_;
};

std::vector<std::string> without(std::vector<std::string> keys,
                                 const std::set<std::string>& hidden) {
  keys.erase(std::remove_if(keys.begin(), keys.end(),
                            [&](const std::string& k) { return hidden.count(k) != 0; }),
             keys.end());
  return keys;
}

// The texts of the tokens lying wholly inside the span, concatenated: since the tokens tile
// the text, the text from the first one's start to the last one's end.
std::string text_of(const lexer::TokenList& tokens, source::Span span) {
  const std::size_t first = tokens.first_from(span.start);
  std::size_t last = tokens.first_from(span.end);
  if (last > first && tokens[last - 1].span.end > span.end) --last;
  if (last <= first) return {};
  const std::uint64_t start = tokens[first].span.start;
  const std::uint64_t end = tokens[last - 1].span.end;
  return std::string(tokens.text().substr(static_cast<std::size_t>(start),
                                          static_cast<std::size_t>(end - start)));
}

}  // namespace

std::vector<model::FsmAction> first_pass(const model::Module& module, Language language,
                                         const lexer::TokenList& tokens, std::string_view state,
                                         std::string_view next_state,
                                         const std::vector<model::FsmProcess>& processes,
                                         std::string_view current) {
  const auto decoding = [&](const std::string& key) { return key == state || key == next_state; };
  std::vector<model::FsmAction> actions;
  for (const model::Region& region : module.regions) {
    if (std::none_of(processes.begin(), processes.end(),
                     [&](const model::FsmProcess& p) { return p.id == region.id; }))
      continue;
    // The targets this process decodes from the state: assigned in a branch over S or T, or
    // in a case nested in such a branch, which holds as that branch's state under the inner
    // choice.
    std::vector<std::string> targets;
    std::vector<std::string> target_keys(region.assignments.size());
    std::vector<std::optional<NestedBranch>> inner(region.assignments.size());
    for (std::size_t i = 0; i < region.assignments.size(); ++i) {
      const model::Assignment& a = region.assignments[i];
      target_keys[i] = key_of(a.target, language);
      if (!a.case_selector) continue;
      if (!decoding(key_of(*a.case_selector, language))) {
        inner[i] = nested_branch(region, a, state, language);
        if (!inner[i] && !next_state.empty() && next_state != state)
          inner[i] = nested_branch(region, a, next_state, language);
        if (inner[i] && !inner[i]->guards) inner[i].reset();
        if (!inner[i]) continue;
      }
      if (!decoding(target_keys[i])) targets.push_back(target_keys[i]);
    }
    if (targets.empty()) continue;
    std::sort(targets.begin(), targets.end());
    for (std::size_t i = 0; i < region.assignments.size(); ++i) {
      const model::Assignment& a = region.assignments[i];
      if (!std::binary_search(targets.begin(), targets.end(), target_keys[i])) continue;
      model::FsmAction action = action_of(a);
      const std::optional<std::string>* selector_text = &a.case_selector;
      const std::optional<std::string>* value_text = &a.case_value;
      std::optional<std::string> outer_selector;
      std::optional<std::string> outer_value;
      if (a.case_selector && !decoding(key_of(*a.case_selector, language))) {
        if (!inner[i]) continue;
        action.guards = std::move(*inner[i]->guards);
        outer_selector = inner[i]->statement->selector;
        outer_value = inner[i]->choice->value;
        selector_text = &outer_selector;
        value_text = &outer_value;
      }
      if (*selector_text) {
        const std::string selector = key_of(**selector_text, language);
        action.decode = model::FsmActionDecode{
            **selector_text,
            selector != state && (current.empty() || selector != current)
                ? model::FsmDecodeBasis::next
                : model::FsmDecodeBasis::current};
      }
      if (*value_text) action.state = key_of(**value_text, language);
      actions.push_back(std::move(action));
    }
  }
  sort_by_start(actions);

  // One action per member of a choice such as `A, B`.
  if (std::none_of(actions.begin(), actions.end(),
                   [](const model::FsmAction& a) { return a.state.has_value(); }))
    return actions;
  const ChoiceIndex choices = choices_over(module, language, state, next_state);
  std::vector<model::FsmAction> out;
  out.reserve(actions.size());
  for (model::FsmAction& action : actions) {
    if (!action.state || default_choice(*action.state)) {
      out.push_back(std::move(action));
      continue;
    }
    const std::string selector =
        action.decode ? key_of(action.decode->selector, language) : std::string(state);
    const model::CaseChoice* found = nullptr;
    if (const auto list = choices.find({selector, *action.state}); list != choices.end())
      for (const model::CaseChoice* choice : list->second)
        if (contains(choice->body_span, action.span)) {
          found = choice;
          break;
        }
    // A choice without members keeps its action rather than losing it.
    std::vector<CaseMember> members;
    if (found) members = case_members(found->choice_span, tokens, language);
    if (members.empty()) {
      out.push_back(std::move(action));
      continue;
    }
    for (CaseMember& member : members) {
      out.push_back(action);
      out.back().state = std::move(member.text);
    }
  }
  return out;
}

void project(model::Graphic& view, const model::Module& module, Language language,
             const lexer::TokenList& tokens) {
  if (view.fsm)
    project(view, AssignmentIndex(module), language, tokens,
            analysis::declared_more_than_once(module, view.fsm->state, language));
}

void project(model::Graphic& view, const AssignmentIndex& assignments, Language language,
             const lexer::TokenList& tokens, bool redeclared) {
  if (!view.fsm) return;
  const model::Module& module = assignments.module();
  model::FsmContext& machine = *view.fsm;
  const std::string_view state = machine.state;
  const std::string_view next_state = machine.next_state;
  std::vector<model::FsmAction>& actions = machine.actions;

  // Concurrent assignments that decode the state, where the state's name means the machine's
  // own state (a block or generate may declare it again).
  analysis::DeclarationSight sight(module, tokens, language);
  for (const model::Region& region : module.regions) {
    if (region.kind != "assignment") continue;
    if (redeclared && !sight.same(state, view.span.start, region.span.start)) continue;
    // A selected assignment over the state is one of the machine's processes: its arms
    // came with their states above.
    if (std::any_of(machine.processes.begin(), machine.processes.end(),
                    [&](const model::FsmProcess& p) { return p.id == region.id; }))
      continue;
    if (std::none_of(region.reads.begin(), region.reads.end(),
                     [&](const std::string& name) { return key_of(name, language) == state; }))
      continue;
    for (const model::Assignment& a : region.assignments) {
      const std::string target = key_of(a.target, language);
      if (target != state && target != next_state) actions.push_back(action_of(a));
    }
  }
  sort_by_start(actions);

  Guards guards(language);
  // Guard keys of the controls, hidden from the actions' own guards: a reset or entry's
  // condition negated (how an else branch reads it), and an enable's condition.
  std::set<std::string> control_keys;
  const std::string_view negation = language == Language::vhdl ? "not(" : "!(";
  for (const model::FsmControl& control : machine.controls) {
    if (control.kind == "entry" || control.kind == "reset") {
      const AssignmentIndex::Place* place = assignments.first(control.span);
      if (!place) continue;
      for (const std::string& guard : assignments.assignment(*place).guards)
        if (const Guards::Facts& facts = guards.of(guard); !facts.pure_event)
          control_keys.insert(std::string(negation) + facts.key + ")");
    } else if (control.kind == "enable") {
      control_keys.insert(compact(control.label, language));
    }
  }

  // The edges by source state, each list in edge order.
  std::map<std::string_view, std::vector<std::size_t>, std::less<>> edges_from;
  for (std::size_t e = 0; e < view.edges.size(); ++e)
    edges_from[view.edges[e].from.view()].push_back(e);
  static const std::vector<std::size_t> kNoEdges;

  // Per region, whether its context names an edge (-1: not asked yet).
  std::vector<signed char> region_clocked(module.regions.size(), -1);
  // Per edge, the guard keys of its assignment less the control guard keys (none: no such
  // assignment), made when first asked for.
  std::vector<std::optional<std::optional<std::vector<std::string>>>> edge_keys(view.edges.size());
  const auto keys_of_edge = [&](std::size_t e) -> const std::optional<std::vector<std::string>>& {
    auto& slot = edge_keys[e];
    if (!slot) {
      const AssignmentIndex::Place* place = assignments.first(view.edges[e].span);
      slot.emplace();
      if (place) {
        // An edge out of a case nested in a state branch holds under the inner choice, as
        // the actions beside it do.
        const model::Assignment& a = assignments.assignment(*place);
        std::optional<NestedBranch> inner;
        if (a.case_selector && key_of(*a.case_selector, language) != state)
          inner = nested_branch(module.regions[place->region], a, state, language);
        // A case over the record copy's element (case v.state) stands for the state's.
        if (!inner && a.case_selector && machine.next_state != machine.state &&
            machine.next_state.find('.') != std::string::npos)
          inner = nested_branch(module.regions[place->region], a, machine.next_state, language);
        const bool own = inner && !inner->fallback && inner->guards;
        *slot = without(guards.keys(own ? *inner->guards : a.guards), control_keys);
      }
    }
    return *slot;
  };

  for (model::FsmAction& action : actions) {
    std::vector<std::string> shown;
    for (const std::string& guard : action.guards)
      if (const Guards::Facts& facts = guards.of(guard);
          !facts.pure_event && control_keys.count(facts.key) == 0)
        shown.push_back(guard);
    action.display_guards = std::move(shown);

    const AssignmentIndex::Place* home = assignments.first(action.span);
    action.text = text_of(tokens, action.span);

    action.execution.reset();
    if (home) {
      const model::Region& region = module.regions[home->region];
      signed char& context_clocked = region_clocked[home->region];
      if (context_clocked < 0) context_clocked = events(region.context, language).empty() ? 0 : 1;
      if (region.kind == "assignment") action.execution = "concurrent";
      else if (context_clocked == 1 ||
               std::any_of(action.guards.begin(), action.guards.end(),
                           [&](const std::string& g) { return guards.of(g).names_edge; }))
        action.execution = "clocked";
      else action.execution = "combinational";
    }

    const std::vector<std::string> keys = guards.keys(action.guards);
    const bool next_basis = action.decode && action.decode->basis == model::FsmDecodeBasis::next;

    // On the transitions of its state that are guarded alike.
    if (action.state && !default_choice(*action.state) && !next_basis &&
        !action.display_guards->empty()) {
      const std::vector<std::string> own = without(keys, control_keys);
      std::vector<std::string> edges;
      const auto from = edges_from.find(*action.state);
      for (const std::size_t e : from == edges_from.end() ? kNoEdges : from->second) {
        const model::Edge& edge = view.edges[e];
        if (!edge.valid) continue;
        const auto& other = keys_of_edge(e);
        if (other && *other == own) edges.push_back(edge.id.str());
      }
      if (!edges.empty()) {
        action.owner = model::FsmActionOwner{model::FsmActionOwner::Transition{std::move(edges)}};
        action.display_guards->clear();
        continue;
      }
    }

    // Under the same guards as a reset, an entry or a recovery of the same process.
    if (home) {
      bool owned = false;
      for (std::size_t k = 0; k < machine.controls.size() && !owned; ++k) {
        const model::FsmControl& control = machine.controls[k];
        if (!control.target) continue;
        if (control.kind == "recovery" && next_basis) continue;
        if (action.state) {
          if (!default_choice(*action.state) || control.kind != "recovery") continue;
        } else if (control.kind != "entry" && control.kind != "reset") {
          continue;
        }
        const model::Assignment* source = assignments.in_region(control.span, home->region);
        if (!source || guards.keys(source->guards) != keys) continue;
        action.owner = model::FsmActionOwner{
            model::FsmActionOwner::Control{static_cast<std::uint64_t>(k)}};
        action.display_guards->clear();
        owned = true;
      }
      if (owned) continue;
    }

    if (!action.state) action.owner = model::FsmActionOwner{model::FsmActionOwner::Common{}};
    else if (default_choice(*action.state))
      action.owner = model::FsmActionOwner{model::FsmActionOwner::Fallback{}};
    else if (!action.display_guards->empty())
      action.owner = model::FsmActionOwner{model::FsmActionOwner::Conditional{}};
    else action.owner = model::FsmActionOwner{model::FsmActionOwner::State{}};
  }
}

}  // namespace hdl_engine::fsm::actions
