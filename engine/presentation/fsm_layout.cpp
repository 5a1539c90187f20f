// FSM group layouts and child views: key tables, map readers and writers.
#include "engine/presentation/fsm_layout.hpp"

#include "engine/json/decode.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/sink.hpp"

namespace hdl_engine::presentation {
namespace {

using Groups = json::Map<json::Record<FsmGroupLayout>>;
using Children = json::Map<json::Record<FsmChildView>>;

}  // namespace

// Reads and writes the two records that give state-machine views their hierarchy: group boxes and
// nested child views. Reading is driven by the field tables, with the Groups and Children codecs
// wrapping each record in a map keyed by string. Writing is spelled out by hand in the emit
// methods, which name the same keys in the same order as the tables, so a field that is added or
// renamed has to change in both places. Each emit writes one record's object only; the map around
// it and its key are left to the caller.
const json::RecordDesc& json_record(json::Tag<FsmGroupLayout>) {
  using G = FsmGroupLayout;
  using P = json::Presence;
  using Text = json::Optional<json::String>;
  using Number = json::Optional<json::F64>;
  // Members that are plain in the struct are required here: a box without its centre or size is
  // refused rather than read as 0.0, the value the struct itself starts with.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &G::name>("name", P::required),
      json::field<json::List<json::String>, &G::members>("members", P::required),
      json::field<Text, &G::parent>("parent", P::optional),
      json::field<json::F64, &G::x>("x", P::required),
      json::field<json::F64, &G::y>("y", P::required),
      json::field<json::F64, &G::width>("width", P::required),
      json::field<json::F64, &G::height>("height", P::required),
      json::field<Text, &G::shape>("shape", P::optional_defaulted),
      json::field<Text, &G::fill>("fill", P::optional_defaulted),
      json::field<Text, &G::stroke>("stroke", P::optional_defaulted),
      json::field<Number, &G::stroke_width>("stroke_width", P::optional_defaulted),
      json::field<Text, &G::text_color>("text_color", P::optional_defaulted),
      json::field<Number, &G::font_size>("font_size", P::optional_defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct FsmGroupLayout", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<FsmChildView>) {
  using C = FsmChildView;
  using P = json::Presence;
  using Views = json::Map<json::Record<Presentation>>;
  // The nodes and edges rows decode whole Presentation records, so that type must be complete
  // here; the header only declares it, which is why presentation.hpp is included in this source.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &C::machine_uid>("machine_uid", P::required),
      json::field<json::String, &C::name>("name", P::required),
      json::field<json::String, &C::state>("state", P::required),
      json::field<json::Optional<json::String>, &C::parent_machine>("parent_machine", P::optional),
      json::field<Views, &C::nodes>("nodes", P::required),
      json::field<Views, &C::edges>("edges", P::required),
      json::field<json::Optional<annotation_layout::LayoutsCodec>, &C::annotation_layouts>(
          "annotation_layouts", P::optional_defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct FsmChildView", kFields};
  return kDesc;
}

int FsmGroupLayout::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<FsmGroupLayout>{}), key);
}

Result<std::optional<FsmGroupLayout::Map>> FsmGroupLayout::groups_from_value(const json::Value& value) {
  // Optional makes a null in place of the map come back as no map, which callers can tell from an
  // empty one.
  return json::from_value<json::Optional<Groups>>(value);
}

Result<std::optional<FsmGroupLayout::Map>> FsmGroupLayout::groups_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<Groups>>(reader);
}

Result<FsmGroupLayout::Map> FsmGroupLayout::groups_from_content(const json::Value& content) {
  // Takes the map codec without Optional, so the result is a map or an error and there is no
  // separate outcome for absence.
  return json::from_content<Groups>(content);
}

int FsmChildView::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<FsmChildView>{}), key);
}

Result<std::optional<FsmChildView::Map>> FsmChildView::children_from_value(const json::Value& value) {
  return json::from_value<json::Optional<Children>>(value);
}

Result<std::optional<FsmChildView::Map>> FsmChildView::children_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<Children>>(reader);
}

Result<FsmChildView::Map> FsmChildView::children_from_content(const json::Value& content) {
  return json::from_content<Children>(content);
}

// The required members are written as a key followed by its value, and the two calls must stay
// paired and in that order. The optional ones go through field, which takes the key and the
// optional together.
void FsmGroupLayout::emit(Sink& out) const {
  out.begin_object();
  out.key("name");
  out.string(name);
  out.key("members");
  out.strings(members);
  out.field("parent", parent);
  out.key("x");
  out.f64(x);
  out.key("y");
  out.f64(y);
  out.key("width");
  out.f64(width);
  out.key("height");
  out.f64(height);
  out.field("shape", shape);
  out.field("fill", fill);
  out.field("stroke", stroke);
  out.field("stroke_width", stroke_width);
  out.field("text_color", text_color);
  out.field("font_size", font_size);
  out.end_object();
}

void FsmChildView::emit(Sink& out) const {
  out.begin_object();
  out.key("machine_uid");
  out.string(machine_uid);
  out.key("name");
  out.string(name);
  out.key("state");
  out.string(state);
  out.field("parent_machine", parent_machine);
  out.key("nodes");
  // Both maps are required when read, so their keys are written even when the maps are empty.
  emit_presentations(out, nodes);
  out.key("edges");
  emit_presentations(out, edges);
  // Tested by hand because emit_layouts takes the layouts themselves: the key must not be written
  // without a value after it, and an empty optional must not be dereferenced. Layouts that are
  // present but empty still get their key.
  if (annotation_layouts) {
    out.key("annotation_layouts");
    annotation_layout::emit_layouts(out, *annotation_layouts);
  }
  out.end_object();
}

}  // namespace hdl_engine::presentation
