// Annotation layouts: placement and look of the annotation texts of a state-machine view.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"
#include "engine/presentation/label/label.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation {
class Sink;
}

namespace hdl_engine::presentation::annotation_layout {

// The 25 label fields stand flattened beside heading and origin in one object.
struct AnnotationLayout {
  label::LabelPresentation label;
  std::optional<bool> heading;  // false: shown without its heading line
  // Control annotations: where the arrow to the target state starts, world units.
  std::optional<std::pair<double, double>> origin;

  friend bool operator==(const AnnotationLayout&, const AnnotationLayout&) = default;

  static Result<AnnotationLayout> from_content(const json::Value& content);
  json::Value to_value() const;
  void emit(Sink& out) const;
};

// Keyed by the page's opaque layout key; a null layout (in an edit: remove it) is absent.
using Layouts = std::map<std::string, std::optional<AnnotationLayout>>;

// One layout: an object only. heading and origin are read where they stand; the other
// entries are set aside and the label fields read from them once the object has ended.
struct LayoutCodec {
  using type = AnnotationLayout;
  static bool text(json::Reader& reader, type& out);
  static bool node(json::NodeContext& context, const json::Value& value, type& out);
};

// The map of layouts: a later repeated key wins, null values are absent layouts.
struct LayoutsCodec {
  using type = Layouts;
  static bool text(json::Reader& reader, type& out);
  static bool node(json::NodeContext& context, const json::Value& value, type& out);
};

Result<Layouts> layouts_from_value(const json::Value& value);
void emit_layouts(Sink& out, const Layouts& layouts);

// The first failing check's message, or nothing.
std::optional<std::string_view> validate(const Layouts& layouts);

// Writes edited layouts (a value tree) over the stored ones: null removes a layout, an
// object merges its fields as a label's fields merge.
json::Value merge(const json::Value* stored, const json::Value& edit);

// Removes one field of one stored layout of a diagram object's metadata object, and the
// layout and the whole map when they are left empty.
void clear_field(json::Value& target, std::string_view key, std::string_view name);

// "/annotation_layouts/" + escaped layout key + "/" + field name (RFC 6901 escapes) as the
// decoded key and the field name, or nothing when the text names no layout field.
std::optional<std::pair<std::string, std::string>> clear_path(std::string_view path);

}  // namespace hdl_engine::presentation::annotation_layout
