// Project versions and their JSON form.
#include "engine/transactions/project_version.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::transactions {

// Describes the JSON shape of a project version as one static table of two required fields;
// field_index reads that table, and the decoders name the same record type for streamed and
// already parsed input. Encoding does not use the table: to_value writes the keys by hand, so a
// renamed or added field has to be changed in both places.
const json::RecordDesc& json_record(json::Tag<ProjectVersion>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &ProjectVersion::epoch>("epoch", json::Presence::required),
      json::field<json::Map<json::U64>, &ProjectVersion::documents>("documents",
                                                                    json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct ProjectVersion", kFields};
  return kDesc;
}

int ProjectVersion::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<ProjectVersion>{}), key);
}

Result<ProjectVersion> ProjectVersion::from_json(json::Reader& reader) {
  return json::from_json<json::Record<ProjectVersion>>(reader);
}

Result<ProjectVersion> ProjectVersion::from_value(const json::Value& value) {
  return json::from_value<json::Record<ProjectVersion>>(value);
}

Result<ProjectVersion> ProjectVersion::from_content(const json::Value& content) {
  return json::from_content<json::Record<ProjectVersion>>(content);
}

json::Value ProjectVersion::to_value() const {
  json::Value docs = json::Value::object();
  // With no documents the loop adds nothing and docs stays an empty object, so the required
  // "documents" key is still written.
  for (const auto& [name, revision] : documents) docs.set(name, revision);
  json::Value v = json::Value::object();
  v.set("documents", std::move(docs));
  v.set("epoch", epoch);
  return v;
}

}  // namespace hdl_engine::transactions
