// Comparing native action labels with the actions an HDL state machine owns: token keys of
// action texts, the source actions of a state or transition, and the keys of action groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/fsm_context.hpp"
#include "engine/model/graphic.hpp"

namespace hdl_app::designer::layout::action_labels {

using Actions = std::vector<const hdl_engine::model::FsmAction*>;

// The text's significant tokens as keys, with each statement's first assignment operator
// outside brackets as "@assignment" and trailing ";" dropped: texts that differ only in
// spacing, comments, a final ";" or the kind of assignment give equal keys.
std::vector<std::string> action_keys(std::string_view text, hdl_engine::lexer::Language language);

// The actions' texts (or target, operator and value) without trailing ";", joined by ";".
std::string joined_text(const Actions& actions);

// The in-state actions of a state: those of its id owned by the state or under a condition.
Actions owned_by_state(const std::vector<hdl_engine::model::FsmAction>& actions,
                       const hdl_engine::model::ViewNode& state);
// The actions a transition owns.
Actions owned_by_transition(const std::vector<hdl_engine::model::FsmAction>& actions,
                            const hdl_engine::model::Edge& transition);

// Group 0 holds the state's actions decoded on the current state (or not decoded), group 1
// those decoded on the next state.
enum class Group { current = 0, next = 1 };
std::string group_key(Group group, std::string_view state_id);
// "transition-actions:" and the compact JSON array [from, to, label].
std::string transition_key(const hdl_engine::model::Edge& transition);
// The group's actions when it is not empty and its joined text has the label's keys.
std::optional<Actions> match_group(Group group, const Actions& state_actions, const std::vector<std::string>& label_keys,
                                   hdl_engine::lexer::Language language);

// Whether a new value differs from an existing one; no existing value differs from nothing.
// Numbers differ in representation (unsigned, signed, floating) as well as in value.
bool values_differ(const hdl_engine::json::Value* existing, const hdl_engine::json::Value& value);

}  // namespace hdl_app::designer::layout::action_labels
