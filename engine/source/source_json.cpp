// The JSON forms of changes, deltas and pieces.
#include "engine/json/decode.hpp"
#include "engine/source/source_graph.hpp"

namespace hdl_engine::source {

// Converts text edits, pieces and edit results to JSON values, and reads lists of edits back from
// a reader or a parsed value. One static field table describes an edit, and the key lookup
// searches it. Decoding can fail and returns a Result; encoding returns its value directly.
const json::RecordDesc& json_record(json::Tag<Change>) {
  // The rows follow the array form, [from, to, insert]. Static storage keeps the returned
  // reference valid after the call.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Usize, &Change::from>("from", json::Presence::required),
      json::field<json::Usize, &Change::to>("to", json::Presence::required),
      json::field<json::String, &Change::insert>("insert", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Change", kFields};
  return kDesc;
}

int Change::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Change>{}), key);
}

Result<std::vector<Change>> Change::list_from_json(json::Reader& reader) {
  return json::from_json<json::List<json::Record<Change>>>(reader);
}

Result<std::vector<Change>> Change::list_from_value(const json::Value& value) {
  return json::from_value<json::List<json::Record<Change>>>(value);
}

json::Value Change::to_value() const {
  json::Value v = json::Value::object();
  v.set("from", from);
  v.set("insert", insert);
  v.set("to", to);
  return v;
}

json::Value Piece::list_to_value(const std::vector<Piece>& pieces) {
  json::Value list = json::Value::array();
  list.as_array().reserve(pieces.size());
  for (const Piece& piece : pieces) {
    json::Value v = json::Value::object();
    v.set("id", piece.id);
    // view() turns a null text into an empty one, so a default-built piece gives id 0 with text
    // "".
    v.set("text", piece.view());
    list.push(std::move(v));
  }
  return list;
}

json::Value SourceDelta::to_value() const {
  // Keeps the list's order; an empty list becomes an empty array, so its key is still set.
  auto ids = [](const std::vector<std::uint64_t>& list) {
    json::Value array = json::Value::array();
    for (std::uint64_t id : list) array.push(id);
    return array;
  };
  json::Value v = json::Value::object();
  v.set("bytes", bytes);
  v.set("inserted", ids(inserted));
  v.set("pieces", pieces);
  v.set("removed", ids(removed));
  v.set("revision", revision);
  return v;
}

}  // namespace hdl_engine::source
