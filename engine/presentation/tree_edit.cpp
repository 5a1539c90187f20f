// Small edits of value-tree objects.
#include "engine/presentation/tree_edit.hpp"

namespace hdl_engine::presentation::tree_edit {

// Changes JSON objects in place through one set of helpers, on which merge_replacing builds a
// fresh object from the stored records and an edit without altering either.
json::Value* find(json::Value& object, std::string_view key) { return object.find(key); }

json::Value& object_at(json::Value& object, std::string_view key) {
  json::Value* v = find(object, key);
  if (!v) return object.set(std::string(key), json::Value::object());
  if (!v->is_object()) *v = json::Value::object();
  return *v;
}

void remove(json::Value& object, std::string_view key) { object.erase(key); }

void remove_all(json::Value& object, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) remove(object, key);
}

void copy_members(json::Value& target, const json::Value& source) {
  for (const json::Member& m : source.as_object()) target.set(m.key, m.value);
}

json::Value merge_replacing(const json::Value* stored, const json::Value& edit,
                            std::span<const std::string_view> own_keys) {
  json::Value result = json::Value::object();
  // An edit that is no object yields an empty result, so no stored entry survives it.
  if (!edit.is_object()) return result;
  for (const json::Member& edited : edit.as_object()) {
    const json::Value* before = stored && stored->is_object() ? stored->find(edited.key) : nullptr;
    if (before && !before->is_object()) {
      result.set(edited.key, edited.value);
      continue;
    }
    json::Value entry = before ? *before : json::Value::object();
    // Removing the own keys first lets an edit clear a field by omission: stored {signal, stroke,
    // x} edited with {signal} ends as {x, signal}, without the old stroke.
    remove_all(entry, own_keys);
    // An edited value that is no object adds nothing, leaving just the stored members outside
    // own_keys.
    if (edited.value.is_object()) copy_members(entry, edited.value);
    result.set(edited.key, std::move(entry));
  }
  return result;
}

}  // namespace hdl_engine::presentation::tree_edit
