// Transactions, their edit groups and their JSON forms.
#include "engine/transactions/transaction.hpp"

#include "engine/json/decode.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::transactions {

// Converts transactions and their per-document edit groups to and from JSON. The field tables
// nest: a transaction holds a project version and a list of groups, and a group holds a list of
// source changes, so one decode call covers the whole tree. Encoding is written by hand, level by
// level, and has to keep the key names used in the tables.
const json::RecordDesc& json_record(json::Tag<DocumentEdits>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &DocumentEdits::document>("document", json::Presence::required),
      json::field<json::List<json::Record<source::Change>>, &DocumentEdits::changes>(
          "changes", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct DocumentEdits", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Transaction>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::Record<ProjectVersion>, &Transaction::expected>("expected",
                                                                         json::Presence::required),
      json::field<json::List<json::Record<DocumentEdits>>, &Transaction::edits>(
          "edits", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Transaction", kFields};
  return kDesc;
}

int DocumentEdits::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<DocumentEdits>{}), key);
}

// The result is all or nothing: either the complete list of groups or one error.
Result<std::vector<DocumentEdits>> DocumentEdits::list_from_json(json::Reader& reader) {
  return json::from_json<json::List<json::Record<DocumentEdits>>>(reader);
}

Result<std::vector<DocumentEdits>> DocumentEdits::list_from_value(const json::Value& value) {
  return json::from_value<json::List<json::Record<DocumentEdits>>>(value);
}

json::Value DocumentEdits::to_value() const {
  json::Value v = json::Value::object();
  v.set("changes", json::records_to_value(changes));
  v.set("document", document);
  return v;
}

int Transaction::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Transaction>{}), key);
}

// Three outcomes are possible: an error, a success without a transaction, and a success with one.
// Callers have to test the Result before they look at the optional.
Result<std::optional<Transaction>> Transaction::optional_from_json(json::Reader& reader) {
  return json::from_json<json::Optional<json::Record<Transaction>>>(reader);
}

Result<std::optional<Transaction>> Transaction::optional_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Record<Transaction>>>(value);
}

json::Value Transaction::to_value() const {
  json::Value v = json::Value::object();
  v.set("edits", json::records_to_value(edits));
  // The version encodes itself, so it has the same form here as on its own.
  v.set("expected", expected.to_value());
  return v;
}

}  // namespace hdl_engine::transactions
