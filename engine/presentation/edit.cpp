// The appearance edit payloads' JSON forms.
#include "engine/presentation/edit.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::presentation {
namespace {

using json::Presence;
using SpanCodec = json::Record<source::Span>;
using EditCodec = json::Record<PresentationEdit>;
using ModuleCodec = json::Record<ModulePresentationEdit>;

}  // namespace

// Ties the two edit payloads to JSON through one field table each. A table pairs every member with
// its key and says whether the key is required or may fall back to a default, and field_index
// searches that same table, so a new field needs a struct member and a row here. The readers hold
// no logic of their own: each names a codec built on Record, wrapped in List or Optional to match
// its return type, and passes it either a reader or a value that is already built.
const json::RecordDesc& json_record(json::Tag<PresentationEdit>) {
  // Row order is part of the format, as the payload may also arrive as an array in this order. An
  // array of six elements ends at id and leaves presentation and clear at their defaults;
  // transition has a default too but stands first, so only the object form can omit it.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Bool, &PresentationEdit::transition>("transition", Presence::defaulted),
      json::field<json::String, &PresentationEdit::graphic>("graphic", Presence::required),
      json::field<SpanCodec, &PresentationEdit::graphic_span>("graphic_span", Presence::required),
      json::field<json::String, &PresentationEdit::node>("node", Presence::required),
      json::field<SpanCodec, &PresentationEdit::node_span>("node_span", Presence::required),
      json::field<json::String, &PresentationEdit::id>("id", Presence::required),
      json::field<json::Record<Presentation>, &PresentationEdit::presentation>(
          "presentation", Presence::defaulted),
      json::field<json::List<json::String>, &PresentationEdit::clear>("clear",
                                                                      Presence::defaulted),
  };
  // Static, as the descriptor is returned by reference and has to outlive the call.
  static constexpr json::RecordDesc kDesc{"struct PresentationEdit", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<ModulePresentationEdit>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<SpanCodec, &ModulePresentationEdit::module_span>("module_span",
                                                                   Presence::required),
      json::field<json::String, &ModulePresentationEdit::id>("id", Presence::required),
      json::field<json::Record<Presentation>, &ModulePresentationEdit::presentation>(
          "presentation", Presence::defaulted),
      json::field<json::List<json::String>, &ModulePresentationEdit::clear>("clear",
                                                                            Presence::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct ModulePresentationEdit", kFields};
  return kDesc;
}

int PresentationEdit::field_index(std::string_view key) {
  // The tag carries no data; its type alone picks the json_record overload.
  return json::field_index(json_record(json::Tag<PresentationEdit>{}), key);
}

Result<PresentationEdit> PresentationEdit::from_json(json::Reader& reader) {
  return json::from_json<EditCodec>(reader);
}

Result<PresentationEdit> PresentationEdit::from_value(const json::Value& value) {
  return json::from_value<EditCodec>(value);
}

Result<std::optional<PresentationEdit>> PresentationEdit::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<EditCodec>>(reader);
}

Result<std::optional<PresentationEdit>> PresentationEdit::optional_from_value(
    const json::Value& value) {
  return json::from_value<json::Optional<EditCodec>>(value);
}

Result<std::optional<std::vector<PresentationEdit>>> PresentationEdit::optional_list_from_json(
    json::Reader& reader) {
  // Optional wraps the list and not its elements, so absence is reported for the list as a whole
  // and never for a single edit.
  return json::from_json<json::Optional<json::List<EditCodec>>>(reader);
}

Result<std::optional<std::vector<PresentationEdit>>> PresentationEdit::optional_list_from_value(
    const json::Value& value) {
  return json::from_value<json::Optional<json::List<EditCodec>>>(value);
}

int ModulePresentationEdit::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<ModulePresentationEdit>{}), key);
}

Result<std::optional<ModulePresentationEdit>> ModulePresentationEdit::optional_from_json(
    json::Reader& reader) {
  return json::from_json<json::Optional<ModuleCodec>>(reader);
}

Result<std::optional<ModulePresentationEdit>> ModulePresentationEdit::optional_from_value(
    const json::Value& value) {
  return json::from_value<json::Optional<ModuleCodec>>(value);
}

}  // namespace hdl_engine::presentation
