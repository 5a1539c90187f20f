// View records made by hand for tests that need a view without deriving one.
#pragma once

#include <string>
#include <utility>

#include "engine/model/graphic.hpp"
#include "engine/source/span.hpp"

namespace hdl_test {

inline hdl_engine::model::ViewNode node(std::string id, std::string label, std::string kind,
                                        hdl_engine::source::Span span) {
  hdl_engine::model::ViewNode n;
  n.id = hdl_engine::text::InlineText(id);
  n.label = std::move(label);
  n.kind = std::move(kind);
  n.span = span;
  return n;
}

}  // namespace hdl_test
