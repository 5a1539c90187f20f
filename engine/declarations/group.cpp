// Declaration groups and their JSON form.
#include "engine/declarations/group.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::declarations {
std::string_view context_name(Context context) {
  switch (context) {
    case Context::body: return "body";
    case Context::port_list: return "port_list";
    case Context::parameter_list: return "parameter_list";
  }
  return "body";
}

json::Value Initializer::optional_to_value(const std::optional<Initializer>& initializer) {
  if (!initializer) return json::Value();
  json::Value v = json::Value::object();
  v.set("span", initializer->span.to_value());
  v.set("value", initializer->value.to_value());
  return v;
}

json::Value Terminator::optional_to_value(const std::optional<Terminator>& terminator) {
  if (!terminator) return json::Value();
  json::Value v = json::Value::object();
  v.set("span", terminator->span.to_value());
  v.set("text", terminator->text);
  return v;
}

json::Value Declarator::to_value() const {
  json::Value v = json::Value::object();
  v.set("dimensions", source::Span::list_to_value(dimensions));
  v.set("id", id);
  v.set("initializer", Initializer::optional_to_value(initializer));
  v.set("name", name);
  v.set("name_span", name_span.to_value());
  v.set("span", span.to_value());
  return v;
}

json::Value Declarator::list_to_value(const std::vector<Declarator>& declarators) {
  return json::records_to_value(declarators);
}

json::Value Group::to_value() const {
  json::Value v = json::Value::object();
  v.set("complete", complete);
  v.set("context", context_name(context));
  v.set("declarators", Declarator::list_to_value(declarators));
  json::set_or_null(v, "direction", direction);
  v.set("id", id);
  v.set("separators", source::Span::list_to_value(separators));
  v.set("shared_initializer", Initializer::optional_to_value(shared_initializer));
  v.set("span", span.to_value());
  v.set("terminator", Terminator::optional_to_value(terminator));
  v.set("type_dimensions", source::Span::list_to_value(type_dimensions));
  json::set_or_null(v, "type_span", type_span);
  return v;
}

json::Value Group::list_to_value(const std::vector<Group>& groups) {
  return json::records_to_value(groups);
}

}  // namespace hdl_engine::declarations
