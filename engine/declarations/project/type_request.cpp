// Type requests and their JSON form.
#include "engine/declarations/project/type_request.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::declarations::project {

// Describes the JSON form of a TypeRequest in one static table, which the key lookup reads
// directly and the two optional decoders reach through the record type. The revision, offset and
// type text are marked required, while dimensions may be left out.
const json::RecordDesc& json_record(json::Tag<TypeRequest>) {
  using json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Record<transactions::ProjectVersion>, &TypeRequest::expected>(
          "expected", Presence::required),
      json::field<json::Usize, &TypeRequest::byte_offset>("byte_offset", Presence::required),
      json::field<json::String, &TypeRequest::type_text>("type_text", Presence::required),
      json::field<json::Optional<json::List<json::String>>, &TypeRequest::dimensions>(
          "dimensions", Presence::optional_defaulted),
  };
  // Static, like the field table it points to, because callers get a reference that has to stay
  // valid after the return.
  static constexpr json::RecordDesc kDesc{"struct TypeRequest", kFields};
  return kDesc;
}

int TypeRequest::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<TypeRequest>{}), key);
}

Result<std::optional<TypeRequest>> TypeRequest::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Record<TypeRequest>>>(reader);
}

Result<std::optional<TypeRequest>> TypeRequest::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Record<TypeRequest>>>(value);
}

}  // namespace hdl_engine::declarations::project
