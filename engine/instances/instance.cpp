// Instances, their associations and views, and their JSON forms.
#include "engine/instances/instance.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::instances {
json::Value Association::to_value() const {
  json::Value v = json::Value::object();
  v.set("implicit", implicit);
  json::set_or_null(v, "name", name);
  json::set_if_some(v, "name_span", name_span);
  v.set("span", span.to_value());
  v.set("value", value);
  v.set("value_span", value_span.to_value());
  return v;
}

json::Value Association::list_to_value(const std::vector<Association>& associations) {
  return json::records_to_value(associations);
}

json::Value ArchitectureSelection::requested_to_value(const model::ArchitectureName& requested) {
  return requested.to_value();
}

json::Value ArchitectureSelection::to_value() const {
  json::Value v = json::Value::object();
  v.set("definition", definition ? definition->to_value() : json::Value());
  v.set("requested", requested_to_value(requested));
  return v;
}

json::Value ParameterValue::to_value() const {
  json::Value v = json::Value::object();
  json::set_or_null(v, "default", default_);
  v.set("name", name);
  v.set("overridden", overridden);
  v.set("type_text", type_text);
  json::set_or_null(v, "value", value);
  return v;
}

json::Value Pin::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "actual_identifier", actual_identifier);
  v.set("connected", connected);
  v.set("direction", direction);
  v.set("name", name);
  v.set("signals", json::strings_to_value(signals));
  v.set("span", span.to_value());
  v.set("type_text", type_text);
  v.set("valid", valid);
  v.set("value", value);
  json::set_or_null(v, "width", width);
  return v;
}

json::Value Pin::list_to_value(const std::vector<Pin>& pins) {
  return json::records_to_value(pins);
}

json::Value InstanceView::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "architecture", architecture);
  v.set("connections_editable", connections_editable);
  v.set("definition", definition ? definition->to_value() : json::Value());
  v.set("issues", json::strings_to_value(issues));
  json::Value values = json::Value::array();
  for (const ParameterValue& p : parameters) values.push(p.to_value());
  v.set("parameters", std::move(values));
  v.set("parameters_editable", parameters_editable);
  v.set("pins", Pin::list_to_value(pins));
  v.set("unit", unit);
  return v;
}

json::Value InstanceView::optional_to_value(const std::optional<InstanceView>& view) {
  return view ? view->to_value() : json::Value();
}

json::Value Instance::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "architecture", architecture);
  json::set_if_some(v, "architecture_selector", architecture_selector);
  v.set("connections", Association::list_to_value(connections));
  v.set("connections_at", connections_at);
  json::set_or_null(v, "connections_span", connections_span);
  v.set("declaration_span", declaration_span.to_value());
  json::set_or_null(v, "library", library);
  v.set("name", name);
  v.set("parameters", Association::list_to_value(parameters));
  v.set("parameters_at", parameters_at);
  json::set_or_null(v, "parameters_span", parameters_span);
  v.set("shared_parameters", shared_parameters);
  v.set("unit", unit);
  json::set_if_some(v, "view", view);
  return v;
}

}  // namespace hdl_engine::instances
