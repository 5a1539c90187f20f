// Project sources and their JSON form.
#include "engine/document/project_source.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine {

// All three fields are required, so the in-class default of `language` never stands in for a
// missing key.
const json::RecordDesc& json_record(json::Tag<ProjectSource>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &ProjectSource::document>("document", json::Presence::required),
      json::field<json::Enum<lexer::Language>, &ProjectSource::language>("language",
                                                                        json::Presence::required),
      json::field<json::String, &ProjectSource::text>("text", json::Presence::required),
  };
  // Static like `kFields`, because the function hands out a reference to it and it refers to that
  // table in turn.
  static constexpr json::RecordDesc kDesc{"struct ProjectSource", kFields};
  return kDesc;
}

// Looks the key up in the descriptor above, so a field added to `kFields` is found here without
// another edit.
int ProjectSource::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<ProjectSource>{}), key);
}

Result<std::vector<ProjectSource>> ProjectSource::list_from_json(json::Reader& reader) {
  return json::from_json<json::List<json::Record<ProjectSource>>>(reader);
}

// Names the same record list type as `list_from_json`, so both forms of input follow one field
// table.
Result<std::vector<ProjectSource>> ProjectSource::list_from_value(const json::Value& value) {
  return json::from_value<json::List<json::Record<ProjectSource>>>(value);
}

}  // namespace hdl_engine
