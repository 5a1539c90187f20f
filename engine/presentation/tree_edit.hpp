// Small edits of value-tree objects that the merges of stored appearance share.
#pragma once

#include <span>
#include <string_view>

#include "engine/json/value.hpp"

namespace hdl_engine::presentation::tree_edit {

// The member's value, or nothing; `object` must be an object.
json::Value* find(json::Value& object, std::string_view key);
// The value under `key`, made an empty object when it is missing or not an object.
json::Value& object_at(json::Value& object, std::string_view key);
void remove(json::Value& object, std::string_view key);
void remove_all(json::Value& object, std::span<const std::string_view> keys);
// Copies every member of `source` (an object) into `target`, replacing equal keys.
void copy_members(json::Value& target, const json::Value& source);

// The merge of keyed records whose own fields an edit replaces as a whole (contacts,
// signal routes): the result holds exactly the edit's keys; each entry is the stored
// object without `own_keys`, the edited members copied over it. A stored entry that is
// no object gives way to a copy of the edited value.
json::Value merge_replacing(const json::Value* stored, const json::Value& edit,
                            std::span<const std::string_view> own_keys);

}  // namespace hdl_engine::presentation::tree_edit
