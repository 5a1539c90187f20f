// The appearance record and its behaviour model: key tables and the three readers.
#include "engine/presentation/presentation.hpp"

#include "engine/json/decode.hpp"
#include "engine/presentation/codecs.hpp"

namespace hdl_engine::presentation {

// The table ties each JSON key to a member and its codec, and field_index and the readers below
// all go through it. A model without "program" is refused, while missing "args" become an empty
// list, which is what the writer counts on when it leaves them out.
const json::RecordDesc& json_record(json::Tag<BehaviorModel>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &BehaviorModel::program>("program", P::required),
      json::field<json::List<json::String>, &BehaviorModel::args>("args", P::defaulted),
  };
  // Both tables are static because the descriptor refers to the fields and the caller receives a
  // reference to the descriptor.
  static constexpr json::RecordDesc kDesc{"struct BehaviorModel", kFields};
  return kDesc;
}

// The row order gives the field numbers, from behavior_model as 0 to label as 32, so it has to
// follow the declaration order of the struct. A new field needs a member, a row here, a higher
// count in the assertion and a step at the same place in Presentation::emit.
const json::RecordDesc& json_record(json::Tag<Presentation>) {
  using R = Presentation;
  using P = json::Presence;
  using Text = json::Optional<json::String>;
  using Flag = json::Optional<json::Bool>;
  using Number = json::Optional<json::F64>;
  // Two settings work together in each row: P::optional lets the key be missing, and the
  // json::Optional codec lets its value be null.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Optional<json::Record<BehaviorModel>>, &R::behavior_model>("behavior_model",
                                                                                  P::optional),
      json::field<json::Optional<json::Map<json::Record<FsmGroupLayout>>>, &R::fsm_groups>(
          "fsm_groups", P::optional),
      json::field<json::Optional<json::Map<json::Record<FsmChildView>>>, &R::fsm_children>(
          "fsm_children", P::optional),
      json::field<json::Optional<annotation_layout::LayoutsCodec>, &R::annotation_layouts>(
          "annotation_layouts", P::optional),
      json::field<Text, &R::net_style>("net_style", P::optional),
      json::field<json::Optional<pin::MarksCodec>, &R::pin_marks>("pin_marks", P::optional),
      json::field<json::Optional<contact::ContactsCodec>, &R::contacts>("contacts", P::optional),
      json::field<json::Optional<json::Map<json::Record<wire::SignalRoute>>>, &R::routes>(
          "routes", P::optional),
      json::field<json::Optional<json::Record<shape::Shape>>, &R::shape>("shape", P::optional),
      json::field<Number, &R::x>("x", P::optional),
      json::field<Number, &R::y>("y", P::optional),
      json::field<Number, &R::width>("width", P::optional),
      json::field<Number, &R::height>("height", P::optional),
      json::field<Text, &R::fill>("fill", P::optional),
      json::field<Text, &R::background>("background", P::optional),
      json::field<json::Optional<codecs::U8>, &R::fill_style>("fill_style", P::optional),
      json::field<Flag, &R::transparent>("transparent", P::optional),
      json::field<Flag, &R::hidden>("hidden", P::optional),
      json::field<Flag, &R::text_hidden>("text_hidden", P::optional),
      json::field<Text, &R::stroke>("stroke", P::optional),
      json::field<Text, &R::text_color>("text_color", P::optional),
      json::field<Text, &R::font_family>("font_family", P::optional),
      json::field<Number, &R::font_size>("font_size", P::optional),
      json::field<Number, &R::font_scale>("font_scale", P::optional),
      json::field<Flag, &R::bold>("bold", P::optional),
      json::field<Flag, &R::italic>("italic", P::optional),
      json::field<Number, &R::stroke_width>("stroke_width", P::optional),
      json::field<Text, &R::stroke_style>("stroke_style", P::optional),
      json::field<Text, &R::submachine>("submachine", P::optional),
      json::field<json::Optional<json::List<json::Point>>, &R::points>("points", P::optional),
      json::field<json::Optional<codecs::Tuple<json::Point, 2>>, &R::anchors>("anchors",
                                                                              P::optional),
      json::field<json::Optional<codecs::Tuple<json::Bool, 2>>, &R::endpoint_locks>(
          "endpoint_locks", P::optional),
      json::field<json::Optional<json::Record<label::LabelPresentation>>, &R::label>("label",
                                                                                     P::optional),
  };
  // Stops the build when a row is added or dropped without adjusting the count. It does not notice
  // two rows that changed places.
  static_assert(std::size(kFields) == 33);
  static constexpr json::RecordDesc kDesc{"struct Presentation", kFields};
  return kDesc;
}

// Searches the same table the readers use, so "program" gives 0 and "args" gives 1.
int BehaviorModel::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<BehaviorModel>{}), key);
}

// The result has two layers: a failed Result means a malformed value, while a successful one
// holding an empty optional means null.
Result<std::optional<BehaviorModel>> BehaviorModel::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Record<BehaviorModel>>>(value);
}

// Names the same codec as optional_from_value, so the field rules for text and for a value tree
// come from one table.
Result<std::optional<BehaviorModel>> BehaviorModel::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Record<BehaviorModel>>>(reader);
}

// The record codec stands here without json::Optional, so success means that there is a model.
Result<BehaviorModel> BehaviorModel::from_content(const json::Value& content) {
  return json::from_content<json::Record<BehaviorModel>>(content);
}

int Presentation::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Presentation>{}), key);
}

// Decoding settles types and presence only. Ranges, sizes and colours are left to validate(),
// which the caller has to run: the table has no objection to a width of 5, but validate() wants at
// least 16.
Result<Presentation> Presentation::from_json(json::Reader& reader) {
  return json::from_json<json::Record<Presentation>>(reader);
}

// Projection uses this form on an entry of a record's "views" and then runs validate() on the
// result.
Result<Presentation> Presentation::from_value(const json::Value& value) {
  return json::from_value<json::Record<Presentation>>(value);
}

Result<Presentation> Presentation::from_content(const json::Value& content) {
  return json::from_content<json::Record<Presentation>>(content);
}

// Each map value is decoded through the Presentation table. Neither the keys nor the records are
// checked against the limits here; for the nodes and edges of a child view, check_children does
// that.
Result<PresentationMap> views_from_value(const json::Value& value) {
  return json::from_value<json::Map<json::Record<Presentation>>>(value);
}

Result<PresentationMap> views_from_json(json::Reader& reader) {
  return json::from_json<json::Map<json::Record<Presentation>>>(reader);
}

}  // namespace hdl_engine::presentation
