// The name of a VHDL architecture and its JSON form.
#include "engine/model/architecture_name.hpp"

namespace hdl_engine::model {

json::Value ArchitectureName::to_value() const {
  json::Value v = json::Value::object();
  v.set("name", name);
  v.set("span", span.to_value());
  return v;
}

}  // namespace hdl_engine::model
