// One prepared replacement of source text: what every edit preparation and quick fix answers.
#pragma once

#include <string>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation {

struct SourceEdit {
  source::Span span;  // the UTF-8 byte range to replace
  std::string text;   // the replacement

  friend bool operator==(const SourceEdit&, const SourceEdit&) = default;

  // {"span", "text"}
  json::Value to_value() const;
  // The edits in list order.
  static json::Value list_to_value(const std::vector<SourceEdit>& edits);
};

}  // namespace hdl_engine::presentation
