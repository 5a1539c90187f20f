// Instances, their associations and views, and their JSON forms.
#include "engine/instances/instance.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::instances {
// Keys are set in alphabetical order, here and in the other records. A new field has to go into
// write_json too, at the same place and with the same choice between null and leaving the key out.
json::Value Association::to_value() const {
  json::Value v = json::Value::object();
  v.set("implicit", implicit);
  // A positional association has a null name but no name_span key at all, so a reader tests the
  // first for null and the second for presence.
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
  // The key is present even without a matching architecture; its value is then null.
  v.set("definition", definition ? definition->to_value() : json::Value());
  v.set("requested", requested_to_value(requested));
  return v;
}

json::Value ParameterValue::to_value() const {
  json::Value v = json::Value::object();
  // A parameter without a default still has the key, with null, which differs from a default whose
  // text is empty.
  json::set_or_null(v, "default", default_);
  v.set("name", name);
  v.set("overridden", overridden);
  v.set("type_text", type_text);
  json::set_or_null(v, "value", value);
  return v;
}

json::Value Pin::to_value() const {
  json::Value v = json::Value::object();
  // Left out when there is none, whereas a missing width below is written as null.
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
  // The definition is shared in memory but written in full here, so instances of one unit each
  // repeat it in their JSON.
  v.set("definition", definition ? definition->to_value() : json::Value());
  v.set("issues", json::strings_to_value(issues));
  // Starts as an array, so a view without parameters gives an empty list and not null.
  json::Value values = json::Value::array();
  for (const ParameterValue& p : parameters) values.push(p.to_value());
  v.set("parameters", std::move(values));
  v.set("parameters_editable", parameters_editable);
  v.set("pins", Pin::list_to_value(pins));
  v.set("unit", unit);
  return v;
}

// An absent view becomes null here, while Instance::to_value leaves out the "view" key.
json::Value InstanceView::optional_to_value(const std::optional<InstanceView>& view) {
  return view ? view->to_value() : json::Value();
}

json::Value Instance::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "architecture", architecture);
  json::set_if_some(v, "architecture_selector", architecture_selector);
  v.set("connections", Association::list_to_value(connections));
  v.set("connections_at", connections_at);
  // Null means that the instance has no connection list. The offset in connections_at is then
  // where append_named opens one; parameters_span and parameters_at work the same way.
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

// Writes straight to the writer without building a json::Value first. Each key() call must be
// followed by exactly one value, while the json::write_ helpers that take a key name write both.
void Association::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("implicit");
  w.boolean(implicit);
  json::write_string_or_null(w, "name", name);
  // The test leaves the key out when there is no span, matching set_if_some in to_value.
  if (name_span) json::write_span(w, "name_span", *name_span);
  json::write_span(w, "span", span);
  w.key("value");
  w.string(value);
  json::write_span(w, "value_span", value_span);
  w.end_object();
}

void ArchitectureSelection::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("definition");
  // The key is already written, so the empty case must still write a value.
  if (definition)
    definition->write_json(w);
  else
    w.null();
  w.key("requested");
  // The requested name is spelled out field by field, while to_value leaves it to
  // ArchitectureName::to_value. A field added to that type's JSON must be added here and in
  // Instance::write_json as well.
  w.begin_object();
  w.key("name");
  w.string(requested.name);
  json::write_span(w, "span", requested.span);
  w.end_object();
  w.end_object();
}

void ParameterValue::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_or_null(w, "default", default_);
  w.key("name");
  w.string(name);
  w.key("overridden");
  w.boolean(overridden);
  w.key("type_text");
  w.string(type_text);
  json::write_string_or_null(w, "value", value);
  w.end_object();
}

void Pin::write_json(json::TextWriter& w) const {
  w.begin_object();
  // Key and value sit under one test, so that neither is written without the other.
  if (actual_identifier) {
    w.key("actual_identifier");
    w.string(*actual_identifier);
  }
  w.key("connected");
  w.boolean(connected);
  w.key("direction");
  w.string(direction);
  w.key("name");
  w.string(name);
  json::write_strings(w, "signals", signals);
  json::write_span(w, "span", span);
  w.key("type_text");
  w.string(type_text);
  w.key("valid");
  w.boolean(valid);
  w.key("value");
  w.string(value);
  json::write_string_or_null(w, "width", width);
  w.end_object();
}

void InstanceView::write_json(json::TextWriter& w) const {
  w.begin_object();
  // An instance view without an architecture selection has no such key, while a missing definition
  // below is written as null.
  if (architecture) {
    w.key("architecture");
    architecture->write_json(w);
  }
  w.key("connections_editable");
  w.boolean(connections_editable);
  w.key("definition");
  if (definition)
    definition->write_json(w);
  else
    w.null();
  json::write_strings(w, "issues", issues);
  // The list helper takes the records themselves, so the elements' own JSON forms must stay in
  // step with the array that to_value builds.
  json::write_record_list(w, "parameters", parameters);
  w.key("parameters_editable");
  w.boolean(parameters_editable);
  json::write_record_list(w, "pins", pins);
  w.key("unit");
  w.string(unit);
  w.end_object();
}

void Instance::write_json(json::TextWriter& w) const {
  w.begin_object();
  // Written by hand like the requested name in ArchitectureSelection::write_json, with name before
  // span.
  if (architecture) {
    w.key("architecture");
    w.begin_object();
    w.key("name");
    w.string(architecture->name);
    json::write_span(w, "span", architecture->span);
    w.end_object();
  }
  if (architecture_selector) json::write_span(w, "architecture_selector", *architecture_selector);
  json::write_record_list(w, "connections", connections);
  w.key("connections_at");
  // The offset is written whether or not a list exists, so a reader must look at connections_span
  // to tell the two cases apart.
  w.u64(connections_at);
  json::write_span_or_null(w, "connections_span", connections_span);
  json::write_span(w, "declaration_span", declaration_span);
  json::write_string_or_null(w, "library", library);
  w.key("name");
  w.string(name);
  json::write_record_list(w, "parameters", parameters);
  w.key("parameters_at");
  w.u64(parameters_at);
  json::write_span_or_null(w, "parameters_span", parameters_span);
  w.key("shared_parameters");
  w.boolean(shared_parameters);
  w.key("unit");
  w.string(unit);
  // An unresolved instance has no "view" key. Prepare_binding refuses to edit such an instance.
  if (view) {
    w.key("view");
    view->write_json(w);
  }
  w.end_object();
}

}  // namespace hdl_engine::instances
