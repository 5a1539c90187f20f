// The name of a VHDL architecture as written, with its token's span.
#pragma once

#include <string>

#include "engine/json/value.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::model {

struct ArchitectureName {
  std::string name;  // the token's text as written
  source::Span span;

  friend bool operator==(const ArchitectureName&, const ArchitectureName&) = default;

  // {"name": ..., "span": {...}}
  json::Value to_value() const;
};

}  // namespace hdl_engine::model
