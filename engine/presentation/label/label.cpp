// Transition labels: their JSON form, writers, checks and edits of stored label objects.
#include "engine/presentation/label/label.hpp"

#include <cmath>

#include "engine/json/decode.hpp"
#include "engine/presentation/codecs.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/sink.hpp"
#include "engine/presentation/tree_edit.hpp"

namespace hdl_engine::presentation::label {

// Gives transition labels their JSON table, their checks and their writer, and edits label objects
// that are already stored as value trees. The typed half works on LabelPresentation, where each
// member is optional and an empty one means the field was not given. The other half, merge_fields
// and clear_field, changes a json::Value in place without decoding it and keeps auto_place in step
// with x and y. The two halves share field names but no state, and neither edit function runs
// validate.
const json::RecordDesc& json_record(json::Tag<LabelPresentation>) {
  using L = LabelPresentation;
  using P = json::Presence;
  using Text = json::Optional<json::String>;
  using Flag = json::Optional<json::Bool>;
  using Number = json::Optional<json::F64>;
  static constexpr json::FieldDesc kFields[] = {
      json::field<Number, &L::x>(kFieldNames[0], P::optional),
      json::field<Number, &L::y>(kFieldNames[1], P::optional),
      json::field<Number, &L::width>(kFieldNames[2], P::optional),
      json::field<Number, &L::height>(kFieldNames[3], P::optional),
      json::field<Flag, &L::auto_size>(kFieldNames[4], P::optional),
      json::field<Flag, &L::auto_place>(kFieldNames[5], P::optional),
      json::field<Text, &L::fill>(kFieldNames[6], P::optional),
      json::field<Text, &L::background>(kFieldNames[7], P::optional),
      json::field<json::Optional<codecs::U8>, &L::fill_style>(kFieldNames[8], P::optional),
      json::field<Flag, &L::transparent>(kFieldNames[9], P::optional),
      json::field<Flag, &L::box_hidden>(kFieldNames[10], P::optional),
      json::field<Flag, &L::text_hidden>(kFieldNames[11], P::optional),
      json::field<Text, &L::stroke>(kFieldNames[12], P::optional),
      json::field<Number, &L::stroke_width>(kFieldNames[13], P::optional),
      json::field<Text, &L::stroke_style>(kFieldNames[14], P::optional),
      json::field<Text, &L::text_color>(kFieldNames[15], P::optional),
      json::field<Text, &L::font_family>(kFieldNames[16], P::optional),
      json::field<Number, &L::font_size>(kFieldNames[17], P::optional),
      json::field<Number, &L::font_scale>(kFieldNames[18], P::optional),
      json::field<Flag, &L::bold>(kFieldNames[19], P::optional),
      json::field<Flag, &L::italic>(kFieldNames[20], P::optional),
      json::field<Flag, &L::leader_hidden>(kFieldNames[21], P::optional),
      json::field<Text, &L::leader_stroke>(kFieldNames[22], P::optional),
      json::field<Number, &L::leader_width>(kFieldNames[23], P::optional),
      json::field<Text, &L::leader_style>(kFieldNames[24], P::optional),
  };
  // Catches a name added without a row, or a row without a name, but not two rows in the wrong
  // order: each index must still be matched by hand to its member.
  static_assert(std::size(kFields) == std::size(kFieldNames));
  static constexpr json::RecordDesc kDesc{"struct LabelPresentation", kFields};
  return kDesc;
}

Result<LabelPresentation> LabelPresentation::from_flattened(const json::Value& entries) {
  return json::from_content<json::Record<LabelPresentation>>(entries);
}

std::optional<std::string_view> LabelPresentation::validate() const {
  // Runs before the range check, so an infinite width gets the message about finite numbers. For x
  // and y this is the only check, so negative positions pass.
  for (const auto* v : {&x, &y, &width, &height})
    if (*v && !std::isfinite(**v)) return "Transition label dimensions must be finite numbers.";
  // Both ends are allowed: 1 and 10000 pass, 0.5 fails.
  for (const auto* v : {&width, &height})
    if (*v && !(**v >= 1.0 && **v <= 10000.0))
      return "Transition label dimensions must be between 1 and 10000.";
  // The look of the box and text is checked by copying it into a temporary Presentation, so labels
  // obey the same rules as other diagram objects.
  Presentation style;
  style.fill = fill;
  style.background = background;
  style.fill_style = fill_style;
  style.stroke = stroke;
  style.stroke_width = stroke_width;
  style.stroke_style = stroke_style;
  style.text_color = text_color;
  style.font_family = font_family;
  style.font_size = font_size;
  style.font_scale = font_scale;
  if (auto fault = style.validate()) return fault;
  // A second temporary is needed because the leader line's stroke, width and style go into the
  // same three members that the box's values already fill above.
  Presentation leader;
  leader.stroke = leader_stroke;
  leader.stroke_width = leader_width;
  leader.stroke_style = leader_style;
  return leader.validate();
}

// The keys are literals here and not taken from kFieldNames, so a renamed field must be changed in
// both.
void LabelPresentation::emit_fields(Sink& out) const {
  out.field("x", x);
  out.field("y", y);
  out.field("width", width);
  out.field("height", height);
  out.field("auto_size", auto_size);
  out.field("auto_place", auto_place);
  out.field("fill", fill);
  out.field("background", background);
  out.field("fill_style", fill_style);
  out.field("transparent", transparent);
  out.field("box_hidden", box_hidden);
  out.field("text_hidden", text_hidden);
  out.field("stroke", stroke);
  out.field("stroke_width", stroke_width);
  out.field("stroke_style", stroke_style);
  out.field("text_color", text_color);
  out.field("font_family", font_family);
  out.field("font_size", font_size);
  out.field("font_scale", font_scale);
  out.field("bold", bold);
  out.field("italic", italic);
  out.field("leader_hidden", leader_hidden);
  out.field("leader_stroke", leader_stroke);
  out.field("leader_width", leader_width);
  out.field("leader_style", leader_style);
}

void LabelPresentation::emit(Sink& out) const {
  out.begin_object();
  emit_fields(out);
  out.end_object();
}

void merge_fields(json::Value& target, const json::Value& fields) {
  if (!target.is_object() || !fields.is_object()) return;
  const json::Value* placed = target.find("auto_place");
  bool moved = fields.find("x") || fields.find("y");
  // With a stored x of 10 and auto_place true, an edit holding only x = 20 leaves x = 20 and
  // auto_place false. If the edit names auto_place itself, its own value is left to decide.
  if (placed && placed->is_bool() && placed->as_bool() && moved && !fields.find("auto_place"))
    target.set("auto_place", false);
  tree_edit::copy_members(target, fields);
}

void clear_field(json::Value& target, std::string_view name) {
  if (!target.is_object()) return;
  tree_edit::remove(target, name);
  // Looks for x and y after the removal. From x, y and auto_place, clearing x leaves y and
  // auto_place, as the label is still positioned by hand; clearing y then removes auto_place too.
  if ((name == "x" || name == "y") && !target.find("x") && !target.find("y"))
    tree_edit::remove(target, "auto_place");
}

}  // namespace hdl_engine::presentation::label
