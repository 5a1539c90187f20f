// Parent machines from the views' edge labels: a label part "m=S" (VHDL) or "m==S"
// (SystemVerilog) on every edge of a machine names machine m in state S as its parent.
#include "engine/fsm/parents.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fsm/primitives.hpp"

namespace hdl_engine::fsm {
namespace {

// The same separator that joined() in primitives.cpp writes between guards, blanks included. The
// two have to stay equal: a label built there with another separator would be read here as one
// long part.
constexpr std::string_view kAnd = " \u2227 ";

std::string_view without_parentheses(std::string_view text) {
  const std::size_t first = text.find_first_not_of("()");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of("()") + 1 - first);
}

// The keys of the label's parts that may name a machine state: a part without "=" has no
// "=" in its key either, and is not read.
std::vector<std::string> comparisons(std::string_view label, lexer::Language language) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t at = label.find(kAnd);
    const std::string_view part = label.substr(0, at);
    if (part.find('=') != std::string_view::npos)
      out.emplace_back(without_parentheses(compact(part, language)));
    if (at == std::string_view::npos) break;
    label.remove_prefix(at + kAnd.size());
  }
  // Sorted and without repeats, because parent_keys() intersects these lists with
  // std::set_intersection and parents() looks patterns up in the result with std::binary_search;
  // both need sorted input.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// `pattern` points at a key inside the `named` map of parents(), which stays in place while the
// map lives. Equality leaves it out, since machine and state already determine it.
struct Candidate {
  std::string machine;
  std::string state;
  const std::string* pattern = nullptr;
  friend bool operator==(const Candidate& a, const Candidate& b) {
    return a.machine == b.machine && a.state == b.state;
  }
};

}  // namespace

// The first edge supplies the keys and each further edge strikes out those it lacks: "m=S ∧ go"
// and then "m=S ∧ x=1" leave "m=S". Once nothing is left, the remaining edges cannot add anything,
// so the loop stops.
std::vector<std::string> parent_keys(const model::Graphic& view, lexer::Language language) {
  std::vector<std::string> shared;
  for (std::size_t e = 0; e < view.edges.size(); ++e) {
    std::vector<std::string> keys = comparisons(view.edges[e].label, language);
    if (e == 0) {
      shared = std::move(keys);
    } else {
      std::vector<std::string> both;
      std::set_intersection(shared.begin(), shared.end(), keys.begin(), keys.end(),
                            std::back_inserter(both));
      shared = std::move(both);
    }
    if (shared.empty()) break;
  }
  return shared;
}

void parents(std::span<model::Graphic> views, lexer::Language language) {
  // Sized before the loop so that the pointers stored in `read` stay valid; a view without a
  // machine keeps a null pointer, which the other overload takes as no keys.
  std::vector<std::vector<std::string>> keys(views.size());
  std::vector<const std::vector<std::string>*> read(views.size(), nullptr);
  for (std::size_t v = 0; v < views.size(); ++v) {
    if (!views[v].fsm) continue;
    keys[v] = parent_keys(views[v], language);
    read[v] = &keys[v];
  }
  parents(views, read, language);
}

void parents(std::span<model::Graphic> views,
             std::span<const std::vector<std::string>* const> keys, lexer::Language language) {
  static const std::vector<std::string> kNone;
  std::vector<const std::vector<std::string>*> shared(views.size(), &kNone);
  bool any = false;
  for (std::size_t v = 0; v < views.size(); ++v) {
    if (!views[v].fsm) continue;
    // Cleared before the early return below, so a parent set by an earlier run does not outlive
    // the labels it came from.
    views[v].fsm->parent.reset();
    if (v < keys.size() && keys[v]) shared[v] = keys[v];
    any = any || !shared[v]->empty();
  }
  if (!any) return;

  // Every machine state as a label part would name it -> the views and nodes it names.
  const std::string_view equals = language == lexer::Language::vhdl ? "=" : "==";
  std::map<std::string, std::vector<std::pair<std::size_t, std::string>>, std::less<>> named;
  for (std::size_t w = 0; w < views.size(); ++w) {
    if (!views[w].fsm) continue;
    const std::string head = views[w].fsm->state + std::string(equals);
    for (const model::ViewNode& node : views[w].nodes)
      named[head + node.id.str()].emplace_back(w, node.id.str());
  }
  // Whether a machine of this state key has edges that all carry the pattern.
  const auto inside = [&](const std::string& machine, const std::string& pattern) {
    for (std::size_t x = 0; x < views.size(); ++x)
      if (views[x].fsm && views[x].fsm->state == machine &&
          std::binary_search(shared[x]->begin(), shared[x]->end(), pattern))
        return true;
    return false;
  };

  for (std::size_t v = 0; v < views.size(); ++v) {
    if (shared[v]->empty()) continue;
    std::vector<Candidate> candidates;
    for (const std::string& key : *shared[v]) {
      const auto found = named.find(key);
      if (found == named.end()) continue;
      for (const auto& [w, state] : found->second) {
        if (views[w].id == views[v].id) continue;
        Candidate candidate{views[w].fsm->state, state, &found->first};
        // One machine state reached through several views counts once; otherwise it would be two
        // entries in `left` and the view would get no parent.
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end())
          candidates.push_back(std::move(candidate));
      }
    }
    std::vector<const Candidate*> left;
    for (const Candidate& c : candidates) {
      // With C guarded by "A=T" and "B=S", and B itself guarded by "A=T", the candidate A in T is
      // dropped because machine B carries that pattern, and B in S remains.
      const bool nearer = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c2) {
        return c2.machine != c.machine && inside(c2.machine, *c.pattern);
      });
      if (!nearer) left.push_back(&c);
    }
    // Two unrelated candidates, or two that each carry the other's pattern, leave no single entry,
    // and the parent stays reset.
    if (left.size() == 1) views[v].fsm->parent = model::FsmParent{left[0]->machine, left[0]->state};
  }
}

}  // namespace hdl_engine::fsm
