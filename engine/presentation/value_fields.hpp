// Value-tree field writers that other records reuse for the values of appearance records.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/presentation/presentation.hpp"

namespace hdl_engine::json {

// Inserts `key` with the fill pattern number, or with null when none is present.
void value_field_fill_style(Value& object, std::string_view key, bool present, std::uint8_t value);

// Inserts `key` ("nodes" or "edges") with one entry per named record, each its value tree.
void value_field_presentation_map(Value& object, std::string_view key,
                                  const presentation::PresentationMap& map);

}  // namespace hdl_engine::json
