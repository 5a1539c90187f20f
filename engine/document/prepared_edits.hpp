// What every edit preparation answers: source edits against the revision they were made for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/presentation/source_edit.hpp"

namespace hdl_engine {

struct PreparedEdits {
  std::uint64_t revision = 0;  // the edits apply to the text of this revision
  std::vector<presentation::SourceEdit> edits;
  // The metadata identities the edits write, for the preparations that report them.
  std::optional<std::vector<std::string>> identities;

  // {"edits", "identities" when given, "revision"}
  json::Value to_value() const;
};

}  // namespace hdl_engine
