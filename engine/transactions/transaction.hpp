// Edits of several documents, applied all or nothing against a project version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/result.hpp"
#include "engine/source/source_graph.hpp"
#include "engine/transactions/project_version.hpp"

namespace hdl_engine::transactions {

// One group of changes for one open document.
struct DocumentEdits {
  std::string document;  // the name it was opened under
  std::vector<source::Change> changes;

  friend bool operator==(const DocumentEdits&, const DocumentEdits&) = default;

  static int field_index(std::string_view key);  // -1: not a field
  static Result<std::vector<DocumentEdits>> list_from_json(json::Reader& reader);
  static Result<std::vector<DocumentEdits>> list_from_value(const json::Value& value);
  // {"changes": [...], "document": name}
  json::Value to_value() const;
};

struct Transaction {
  ProjectVersion expected;  // the version the edits were prepared against
  std::vector<DocumentEdits> edits;

  friend bool operator==(const Transaction&, const Transaction&) = default;

  static int field_index(std::string_view key);  // -1: not a field
  static Result<std::optional<Transaction>> optional_from_json(json::Reader& reader);
  static Result<std::optional<Transaction>> optional_from_value(const json::Value& value);
  // {"edits": [...], "expected": version}
  json::Value to_value() const;
};

const json::RecordDesc& json_record(json::Tag<DocumentEdits>);
const json::RecordDesc& json_record(json::Tag<Transaction>);

}  // namespace hdl_engine::transactions
