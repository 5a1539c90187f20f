// Merging edited pin marks into the stored metadata JSON, part by part.
#include <algorithm>
#include <vector>

#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/presentation/tree_edit.hpp"

namespace hdl_engine::presentation::pin {
namespace {

// Merges an edit of pin marks into the stored value tree, mark by mark and, within a mark, part by
// part. Known keys are removed first and then copied back from the edit, so a key the edit omits
// is cleared while one these tables don't list survives. Anything left empty is dropped on the way
// up: style, then styles, then mark.
constexpr std::string_view kStyleKeys[] = {
    "fill",        "background",  "fill_style", "transparent", "hidden",    "stroke",    "stroke_width",
    "stroke_style", "text_color", "font_family", "font_size",  "font_scale", "bold",     "italic",
};
constexpr std::string_view kMarkKeys[] = {
    "clock", "inverted", "buffer", "enable_label", "enable_inverted", "color", "scale",
};

bool part_name(std::string_view name) {
  return std::find(std::begin(kPartNames), std::end(kPartNames), name) != std::end(kPartNames);
}

// The parts whose styles the edited mark rewrites: all stored ones for a mark that sets
// nothing, else those its styles name.
std::vector<std::string> parts_to_rewrite(const json::Value& edited, const json::Value& working) {
  // Keys are copied out because merge_mark changes the working tree while it walks them. A mark
  // such as {"clock":"none"} yields no parts, so its stored styles stay as they are.
  std::vector<std::string> parts;
  if (!edited.is_object()) return parts;
  const json::Object* from = nullptr;
  if (edited.as_object().empty()) {
    from = &working.as_object();
  } else if (const json::Value* styles = edited.find("styles"); styles && styles->is_object()) {
    from = &styles->as_object();
  }
  if (from)
    for (const json::Member& m : *from) parts.push_back(m.key);
  return parts;
}

void merge_mark(json::Value& entry, const json::Value& edited) {
  const json::Value* stored_styles = entry.find("styles");
  // Styles are edited in a copy, since the copy_members call further down may overwrite the
  // entry's own "styles".
  json::Value working =
      stored_styles && stored_styles->is_object() ? *stored_styles : json::Value::object();
  const json::Value* edited_styles = edited.is_object() ? edited.find("styles") : nullptr;
  for (const std::string& part : parts_to_rewrite(edited, working)) {
    if (!part_name(part)) continue;
    const json::Value* before = working.find(part);
    json::Value style = before && before->is_object() ? *before : json::Value::object();
    tree_edit::remove_all(style, kStyleKeys);
    if (edited_styles && edited_styles->is_object()) {
      const json::Value* replacement = edited_styles->find(part);
      if (replacement && replacement->is_object()) tree_edit::copy_members(style, *replacement);
    }
    if (style.as_object().empty()) {
      tree_edit::remove(working, part);
    } else {
      working.set(part, std::move(style));
    }
  }
  tree_edit::remove_all(entry, kMarkKeys);
  if (edited.is_object()) tree_edit::copy_members(entry, edited);
  if (working.as_object().empty()) {
    tree_edit::remove(entry, "styles");
  } else {
    // Puts the merged styles over those just copied from the edit, which also discards any part
    // name outside kPartNames.
    entry.set("styles", std::move(working));
  }
}

}  // namespace

json::Value merge(const json::Value* stored, const json::Value& edit) {
  json::Value result = stored && stored->is_object() ? *stored : json::Value::object();
  if (!edit.is_object()) return result;
  for (const json::Member& m : edit.as_object()) {
    json::Value& entry = tree_edit::object_at(result, m.key);
    merge_mark(entry, m.value);
    // An edit of {} on a mark holding just {"clock":"rising"} empties it, so its key goes too.
    if (entry.as_object().empty()) tree_edit::remove(result, m.key);
  }
  return result;
}

}  // namespace hdl_engine::presentation::pin
