// Token keys of action texts, source action filters and action group keys.
#include "app/designer/layout/action_keys.hpp"

#include <algorithm>

#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"

namespace hdl_app::designer::layout::action_labels {

namespace lexer = hdl_engine::lexer;
namespace model = hdl_engine::model;
namespace json = hdl_engine::json;

// Reduces action text to token keys, so that a drawn label and source actions can be compared
// without regard to layout or to which assignment operator was used. Source actions are first
// picked by owner, a state or a transition; a state's actions are then split into current and next
// groups, joined into one text and reduced in the same way as the label. The picked lists hold
// pointers into the caller's action vector, which must outlive them and not be resized.
std::vector<std::string> action_keys(std::string_view text, lexer::Language language) {
  const lexer::TokenList tokens = lexer::lex(std::string(text), language);
  std::vector<std::string> keys;
  std::size_t depth = 0;
  bool assigned = false;  // the statement's assignment is already replaced
  for (const lexer::Token& token : tokens.tokens()) {
    if (!lexer::significant(token)) continue;
    std::string key = token.key(language);
    const bool at_top = depth == 0;
    if (key.size() == 1) {
      const char c = key[0];
      if (c == '(' || c == '[' || c == '{') ++depth;
      // An unmatched closing bracket leaves the depth at zero instead of wrapping the unsigned
      // count.
      if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    }
    if (at_top && key == ";") {
      assigned = false;
    } else if (at_top && !assigned && (key == "=" || key == "<=" || key == ":=")) {
      // Only the first operator outside brackets in a statement is replaced: in "q <= a <= b" the
      // second "<=" remains a comparison, as does the one in "if (a <= b) q = 1".
      key = "@assignment";
      assigned = true;
    }
    keys.push_back(std::move(key));
  }
  while (!keys.empty() && keys.back() == ";") keys.pop_back();
  return keys;
}

// Trailing semicolons are cut from each piece so that separators do not double: "a = 1;" and "b =
// 2" give "a = 1;b = 2".
std::string joined_text(const Actions& actions) {
  std::string out;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const model::FsmAction& a = *actions[i];
    std::string piece = a.text ? *a.text : a.target + " " + a.op + " " + a.value;
    while (!piece.empty() && piece.back() == ';') piece.pop_back();
    if (i > 0) out += ';';
    out += piece;
  }
  return out;
}

// Conditional actions count as the state's own; those owned by transitions do not.
Actions owned_by_state(const std::vector<model::FsmAction>& actions, const model::ViewNode& state) {
  Actions out;
  for (const model::FsmAction& a : actions) {
    if (!a.state || *a.state != state.id.view() || !a.owner) continue;
    const auto& owner = a.owner->value;
    if (std::holds_alternative<model::FsmActionOwner::State>(owner) ||
        std::holds_alternative<model::FsmActionOwner::Conditional>(owner))
      out.push_back(&a);
  }
  return out;
}

// An action may list several edges and is then returned for each of them.
Actions owned_by_transition(const std::vector<model::FsmAction>& actions, const model::Edge& transition) {
  Actions out;
  for (const model::FsmAction& a : actions) {
    if (!a.owner) continue;
    const auto* owner = std::get_if<model::FsmActionOwner::Transition>(&a.owner->value);
    if (owner && std::find(owner->edges.begin(), owner->edges.end(), transition.id.view()) != owner->edges.end())
      out.push_back(&a);
  }
  return out;
}

std::string group_key(Group group, std::string_view state_id) {
  return (group == Group::current ? "actions:" : "next-actions:") + std::string(state_id);
}

// Encoding the parts as a JSON array keeps their boundaries clear, whatever characters the label
// contains.
std::string transition_key(const model::Edge& transition) {
  json::Value triple = json::Value::array();
  triple.push(transition.from.view());
  triple.push(transition.to.view());
  triple.push(transition.label);
  return "transition-actions:" + json::to_string(triple);
}

// An action without decode data counts as current. The whole group must match in source order, and
// an empty group never matches, even against an empty label.
std::optional<Actions> match_group(Group group, const Actions& state_actions,
                                   const std::vector<std::string>& label_keys, lexer::Language language) {
  Actions members;
  for (const model::FsmAction* a : state_actions) {
    const bool next = a->decode && a->decode->basis == model::FsmDecodeBasis::next;
    if (next == (group == Group::next)) members.push_back(a);
  }
  if (members.empty() || action_keys(joined_text(members), language) != label_keys) return std::nullopt;
  return members;
}

// A missing existing value is not reported as a difference.
bool values_differ(const json::Value* existing, const json::Value& value) {
  // The value tree's equality compares number representations as well as values.
  return existing && !(*existing == value);
}

}  // namespace hdl_app::designer::layout::action_labels
