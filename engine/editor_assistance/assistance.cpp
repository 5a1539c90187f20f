// Value trees of editor assistance.
#include "engine/editor_assistance/assistance.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::editor_assistance {

json::Value Symbol::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("declaration", declaration);
  v.set("kind", kind);
  v.set("name", name);
  v.set("span", span.to_value());
  return v;
}

json::Value Correction::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("edits", presentation::SourceEdit::list_to_value(edits));
  v.set("label", label);
  return v;
}

json::Value Issue::to_value() const {
  json::Value v = json::Value::object(6);
  v.set("code", code);
  v.set("corrections", json::records_to_value(corrections));
  json::set_or_null(v, "declare", declare);
  v.set("message", message);
  v.set("severity", severity);
  v.set("span", span.to_value());
  return v;
}

json::Value Assistance::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("issues", json::records_to_value(issues));
  v.set("symbols", json::records_to_value(symbols));
  return v;
}

json::Value Assistance::optional_to_value(const std::optional<Assistance>& assistance) {
  return assistance ? assistance->to_value() : json::Value();
}

}  // namespace hdl_engine::editor_assistance
