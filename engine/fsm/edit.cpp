// The state-machine edit payload's JSON form.
#include "engine/fsm/edit.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::fsm::edit {

// The rows stand in the declaration order of Edit, which is also the order of the array form, so a
// new field needs its row at the matching place. The key lookup and both decoders below work from
// this one table.
const json::RecordDesc& json_record(json::Tag<Edit>) {
  using json::Presence;
  using SpanCodec = json::Record<source::Span>;
  using Text = json::Optional<json::String>;
  // from and to default to the empty string but, unlike the later fields, refuse null.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Edit::action>("action", Presence::required),
      json::field<SpanCodec, &Edit::graphic_span>("graphic_span", Presence::required),
      json::field<json::String, &Edit::state>("state", Presence::required),
      json::field<json::String, &Edit::from>("from", Presence::defaulted),
      json::field<json::String, &Edit::to>("to", Presence::defaulted),
      json::field<json::Optional<SpanCodec>, &Edit::edge_span>("edge_span", Presence::optional),
      json::field<Text, &Edit::name>("name", Presence::optional),
      json::field<Text, &Edit::id>("id", Presence::optional),
      json::field<json::Optional<json::Point>, &Edit::position>("position", Presence::optional),
  };
  // Static storage keeps the returned reference valid after the call.
  static constexpr json::RecordDesc kDesc{"struct Edit", kFields};
  return kDesc;
}

int Edit::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Edit>{}), key);
}

// The Optional wrapper is what accepts null; a failed decode comes back as the Result's error,
// apart from an empty optional.
Result<std::optional<Edit>> Edit::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Record<Edit>>>(reader);
}

// Uses the same record codec as the reader form, so a change to kFields reaches both.
Result<std::optional<Edit>> Edit::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Record<Edit>>>(value);
}

}  // namespace hdl_engine::fsm::edit
