// The edit preparations' answer as a value tree.
#include "engine/document/prepared_edits.hpp"

namespace hdl_engine {

json::Value PreparedEdits::to_value() const {
  json::Value v = json::Value::object(3);
  v.set("edits", presentation::SourceEdit::list_to_value(edits));
  if (identities) {
    json::Value list = json::Value::array();
    for (const std::string& identity : *identities) list.push(json::Value(identity));
    v.set("identities", std::move(list));
  }
  v.set("revision", revision);
  return v;
}

}  // namespace hdl_engine
