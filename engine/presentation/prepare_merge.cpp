// The merge of an edited presentation into a stored view layout, member by member.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/presentation/contact/contact.hpp"
#include "engine/presentation/label/label.hpp"
#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/presentation/prepare.hpp"
#include "engine/presentation/wire/signal_route.hpp"

namespace hdl_engine::presentation {
namespace {

// The members of an object in ascending key order.
std::vector<const json::Member*> ascending(const json::Value& object) {
  // The result holds pointers into the object, so it stays usable only while that object is
  // neither changed nor destroyed.
  std::vector<const json::Member*> out;
  for (const json::Member& member : object.as_object()) out.push_back(&member);
  // A stable sort keeps members with equal keys in their original order, so the merge loops would
  // apply them in the order they were written.
  std::stable_sort(out.begin(), out.end(), [](const json::Member* a, const json::Member* b) {
    return a->key < b->key;
  });
  return out;
}

// Entries keyed by object identity: each edited entry replaces the stored one whole.
std::optional<std::string> merge_entries(json::Value& child, const json::Member& edited) {
  json::Value merged = json::Value::object();
  // The merge works on a copy, and the child is written only after the type check has passed.
  if (const json::Value* stored = child.find(edited.key)) merged = *stored;
  if (!merged.is_object() || !edited.value.is_object())
    return std::string("The nested FSM object metadata is invalid.");
  // Stored {a, b} merged with edited {b, c} gives the stored a and the edited b and c; an entry
  // missing from the edit stays.
  for (const json::Member* entry : ascending(edited.value)) merged.set(entry->key, entry->value);
  child.set(edited.key, std::move(merged));
  return std::nullopt;
}

// Merges by child key, then by member of the child. Children and members that the edit does not
// mention keep their stored values.
std::optional<std::string> merge_children(json::Value& layout, const json::Value& edited) {
  json::Value merged = json::Value::object();
  if (const json::Value* stored = layout.find("fsm_children")) merged = *stored;
  if (!merged.is_object() || !edited.is_object())
    return std::string("The nested FSM view metadata is invalid.");
  for (const json::Member* edited_child : ascending(edited)) {
    json::Value child = json::Value::object();
    if (const json::Value* stored = merged.find(edited_child->key)) child = *stored;
    if (!child.is_object() || !edited_child->value.is_object())
      return std::string("The nested FSM child metadata is invalid.");
    for (const json::Member* member : ascending(edited_child->value)) {
      if (member->key == "annotation_layouts") {
        child.set(member->key, annotation_layout::merge(child.find(member->key), member->value));
      } else if (member->key == "nodes" || member->key == "edges") {
        // Returning here drops both working copies, so the layout keeps the fsm_children it had
        // before the call.
        if (auto failed = merge_entries(child, *member)) return failed;
      } else {
        child.set(member->key, member->value);
      }
    }
    merged.set(edited_child->key, std::move(child));
  }
  layout.set("fsm_children", std::move(merged));
  return std::nullopt;
}

}  // namespace

// Works on the layout in place, one edited key at a time. Keys merged before a failure stay
// merged: a bad "label" is reported after "contacts" has already been written. The edited value
// has to be an object, since its type is not checked here.
std::optional<std::string> merge_layout(json::Value& layout, const json::Value& edited) {
  for (const json::Member* member : ascending(edited)) {
    const std::string& key = member->key;
    const json::Value& value = member->value;
    if (key == "routes") {
      layout.set(key, wire::merge(layout.find(key), value));
    } else if (key == "contacts") {
      layout.set(key, contact::merge(layout.find(key), value));
    } else if (key == "pin_marks") {
      layout.set(key, pin::merge(layout.find(key), value));
    } else if (key == "annotation_layouts") {
      layout.set(key, annotation_layout::merge(layout.find(key), value));
    } else if (key == "label") {
      json::Value* stored = layout.find(key);
      // A stored null counts as no label. The reference returned by set lets the fields be merged
      // directly into the new object.
      if (!stored || stored->is_null()) stored = &layout.set(key, json::Value::object());
      if (!stored->is_object()) return std::string("The transition label metadata is invalid.");
      label::merge_fields(*stored, value);
    } else if (key == "fsm_children") {
      if (auto failed = merge_children(layout, value)) return failed;
    } else {
      // Any other key, such as "x" or "fill", has no finer merge: the edited value replaces the
      // stored one whole, null included.
      layout.set(key, value);
    }
  }
  return std::nullopt;
}

}  // namespace hdl_engine::presentation
