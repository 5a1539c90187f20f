// Annotation layouts: checks, merge into stored metadata, clearing fields and clear paths.
#include <algorithm>
#include <cmath>

#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/presentation/tree_edit.hpp"

namespace hdl_engine::presentation::annotation_layout {
namespace {

// Checks typed layouts, and edits the raw metadata tree in which they are stored. merge and
// clear_field work on that tree without decoding it, so stored members that an edit does not touch
// are carried along. clear_path turns a path text into a decoded key and a field name, the two
// arguments clear_field takes besides its target.
constexpr std::size_t kMaxLayouts = 256;
constexpr std::size_t kMaxKeyBytes = 8192;
// An escaped key may take up to three bytes per decoded byte; a longer one cannot decode
// to an acceptable key, so it is refused before any work.
constexpr std::size_t kMaxEscapedKeyBytes = 24576;
constexpr std::string_view kPathPrefix = "/annotation_layouts/";

bool clearable(std::string_view name) {
  return name == "heading" || name == "origin" ||
         std::find(std::begin(label::kFieldNames), std::end(label::kFieldNames), name) !=
             std::end(label::kFieldNames);
}

}  // namespace

// Limits on the count and the keys are checked for all entries, null ones included, before any
// layout's content. 256 layouts pass and 257 fail.
std::optional<std::string_view> validate(const Layouts& layouts) {
  static constexpr std::string_view kLimits =
      "FSM annotation layout identifiers exceed their supported limits.";
  if (layouts.size() > kMaxLayouts) return kLimits;
  for (const auto& entry : layouts)
    if (entry.first.empty() || entry.first.size() > kMaxKeyBytes) return kLimits;
  for (const auto& [key, layout] : layouts) {
    if (!layout) continue;
    if (auto fault = layout->label.validate()) return fault;
    if (layout->origin && !(std::isfinite(layout->origin->first) && std::isfinite(layout->origin->second)))
      return "FSM annotation positions must be finite numbers.";
  }
  return std::nullopt;
}

// Works on a copy and leaves the stored tree as it was. A missing or non-object stored value
// starts from an empty object, and an edit that is not an object changes nothing.
json::Value merge(const json::Value* stored, const json::Value& edit) {
  json::Value result = stored && stored->is_object() ? *stored : json::Value::object();
  if (!edit.is_object()) return result;
  for (const json::Member& m : edit.as_object()) {
    if (m.value.is_null()) {
      tree_edit::remove(result, m.key);
      continue;
    }
    json::Value& layout = tree_edit::object_at(result, m.key);
    // heading and origin go through the label's merge too, since they stand in the same flat
    // object.
    if (m.value.is_object()) label::merge_fields(layout, m.value);
  }
  return result;
}

void clear_field(json::Value& target, std::string_view key, std::string_view name) {
  if (!target.is_object()) return;
  json::Value* layouts = tree_edit::find(target, "annotation_layouts");
  if (!layouts || !layouts->is_object()) return;
  json::Value* layout = tree_edit::find(*layouts, key);
  if (layout && layout->is_object()) {
    label::clear_field(*layout, name);
    // The layout pointer refers into the member removed here, so it must not be used afterwards.
    if (layout->as_object().empty()) tree_edit::remove(*layouts, key);
  }
  // Tested even when the key was not found, so a map that was already empty is removed as well.
  if (layouts->as_object().empty()) tree_edit::remove(target, "annotation_layouts");
}

// For example, "/annotation_layouts/a~1b/heading" gives the key "a/b" and the name "heading".
std::optional<std::pair<std::string, std::string>> clear_path(std::string_view path) {
  if (path.substr(0, kPathPrefix.size()) != kPathPrefix) return std::nullopt;
  std::string_view rest = path.substr(kPathPrefix.size());
  std::size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view escaped = rest.substr(0, slash);
  std::string_view name = rest.substr(slash + 1);
  // The split was made at the last slash, so another slash in the key part is an unescaped one and
  // is refused.
  if (escaped.empty() || escaped.find('/') != std::string_view::npos) return std::nullopt;
  if (escaped.size() > kMaxEscapedKeyBytes) return std::nullopt;
  if (!clearable(name)) return std::nullopt;
  std::string key;
  key.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '~') {
      key.push_back(escaped[i]);
      continue;
    }
    // A tilde at the very end gets a zero byte here and fails the same test as a bad escape.
    char next = i + 1 < escaped.size() ? escaped[i + 1] : '\0';
    if (next != '0' && next != '1') return std::nullopt;
    key.push_back(next == '0' ? '~' : '/');
    // Both bytes of the escape are consumed in one step, so "~01" decodes to "~1" and is not
    // decoded again to a slash.
    ++i;
  }
  // The earlier limit allows for escapes, so 8193 plain bytes get past it and are refused here.
  if (key.size() > kMaxKeyBytes) return std::nullopt;
  return std::pair<std::string, std::string>{std::move(key), std::string(name)};
}

}  // namespace hdl_engine::presentation::annotation_layout
