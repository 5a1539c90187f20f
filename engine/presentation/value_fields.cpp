// Value-tree field writers for fill patterns and maps of appearance records.
#include "engine/presentation/value_fields.hpp"

#include <string>

namespace hdl_engine::json {

void value_field_fill_style(Value& object, std::string_view key, bool present, std::uint8_t value) {
  object.set(std::string(key), present ? Value(value) : Value());
}

void value_field_presentation_map(Value& object, std::string_view key,
                                  const presentation::PresentationMap& map) {
  Value records = Value::object();
  // The map is already ascending, so each entry lands at the end.
  for (const auto& [name, record] : map) records.set(name, record.to_value());
  object.set(std::string(key), std::move(records));
}

}  // namespace hdl_engine::json
