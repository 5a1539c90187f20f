// One prepared replacement of source text: what every edit preparation answers.
#pragma once

#include <string>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation {

struct SourceEdit {
  source::Span span;  // the byte range to replace
  std::string text;

  friend bool operator==(const SourceEdit&, const SourceEdit&) = default;

  json::Value to_value() const;
  // The array of edits in list order.
  static json::Value list_to_value(const std::vector<SourceEdit>& edits);
};

}  // namespace hdl_engine::presentation
