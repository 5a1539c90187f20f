// The declaration type edit payload's JSON form.
#include "engine/declarations/edit/type_edit.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::declarations::edit {

// Maps TypeEdit to JSON through one static field table, which the key lookup and both decoders,
// from a reader and from a parsed value, share. A key or type changed in the table therefore
// changes for all of them, and the static storage keeps the returned reference valid.
const json::RecordDesc& json_record(json::Tag<TypeEdit>) {
  using json::Presence;
  // Listed in the order of the array form. Only the dimensions may be missing, which leaves the
  // vector empty; in sv that asks for the name's existing dimensions to be removed.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Record<source::Span>, &TypeEdit::module>("module", Presence::required),
      json::field<json::Record<source::Span>, &TypeEdit::declaration>("declaration",
                                                                      Presence::required),
      json::field<json::String, &TypeEdit::type_text>("type_text", Presence::required),
      json::field<json::List<json::String>, &TypeEdit::dimensions>("dimensions",
                                                                   Presence::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct TypeEdit", kFields};
  return kDesc;
}

int TypeEdit::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<TypeEdit>{}), key);
}

Result<std::optional<TypeEdit>> TypeEdit::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Record<TypeEdit>>>(reader);
}

Result<std::optional<TypeEdit>> TypeEdit::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Record<TypeEdit>>>(value);
}

}  // namespace hdl_engine::declarations::edit
