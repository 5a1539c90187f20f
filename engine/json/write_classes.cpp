// Writers for maps of text shared by several records.
#include "engine/json/write_classes.hpp"

namespace hdl_engine::json {

Value string_map_to_value(const std::map<std::string, std::string>& map) {
  Value object = Value::object();
  object.as_object().reserve(map.size());
  // The map is already in ascending byte order.
  for (const auto& [key, text] : map) object.as_object().push_back(Member{key, Value(text)});
  return object;
}

}  // namespace hdl_engine::json
