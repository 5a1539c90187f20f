// A marker of one diagram metadata comment, for the editor to show and fold.
#pragma once

#include <string>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation {

struct PresentationMarker {
  std::string id;  // the metadata record's identity
  std::string label;
  std::string kind;
  source::Span span;          // the comment
  source::Span display_span;  // the comment with its adjoining line break
  // An inline marker or a block's opening comment; false for a block's closing comment.
  bool begin = false;

  friend bool operator==(const PresentationMarker&, const PresentationMarker&) = default;

  json::Value to_value() const;
  static json::Value list_to_value(const std::vector<PresentationMarker>& markers);
};

}  // namespace hdl_engine::presentation
