// The answer to an editor action: per-file edits under the project version they were made against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/transactions/project_version.hpp"

namespace hdl_engine::editor_assistance {

struct FileEdit {
  std::string document;
  std::string before;  // the document's current text
  std::string after;   // the text with the edits applied
  std::vector<presentation::SourceEdit> edits;  // spans in bytes of `before`

  // {"after", "before", "document", "edits"}
  json::Value to_value() const;
};

struct Plan {
  transactions::ProjectVersion expected;
  std::vector<FileEdit> files;  // one per document touched
  std::uint64_t occurrences = 0;

  // {"expected", "files", "occurrences"}
  json::Value to_value() const;
};

}  // namespace hdl_engine::editor_assistance
