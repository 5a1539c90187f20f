// Value trees of a document's name bindings.
#include "engine/bindings/index.hpp"

#include <string_view>

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::bindings {

namespace {

std::string_view access_word(Access access) {
  switch (access) {
    case Access::unknown: return "unknown";
    case Access::read: return "read";
    case Access::write: return "write";
    case Access::read_write: return "read_write";
    case Access::control: return "control";
    case Access::declaration_expression: return "declaration_expression";
    case Access::implicit_connection: return "implicit_connection";
  }
  return "unknown";
}

}  // namespace

json::Value Reference::to_value() const {
  json::Value v = json::Value::object(5);
  v.set("access", access_word(access));
  json::set_if_some(v, "association", association);
  json::set_if_some(v, "implicit_formal", implicit_formal);
  json::Value numbers = json::Value::array();
  numbers.as_array().reserve(regions.size());
  for (std::uint64_t region : regions) numbers.push(region);
  v.set("regions", std::move(numbers));
  v.set("span", span.to_value());
  return v;
}

json::Value Reference::list_to_value(const std::vector<Reference>& references) {
  return json::records_to_value(references);
}

json::Value Excluded::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("reason", reason);
  v.set("span", span.to_value());
  return v;
}

json::Value Excluded::list_to_value(const std::vector<Excluded>& excluded) {
  return json::records_to_value(excluded);
}

json::Value Binding::to_value() const {
  json::Value v = json::Value::object(16);
  v.set("declaration", declaration.to_value());
  v.set("declaration_document", declaration_document);
  v.set("declaration_module", declaration_module);
  json::set_or_null(v, "direction", direction);
  v.set("excluded", Excluded::list_to_value(excluded));
  v.set("id", id);
  v.set("key", key);
  v.set("kind", kind);
  v.set("limitations", json::strings_to_value(limitations));
  v.set("module", module);
  v.set("module_id", module_id);
  v.set("module_span", module_span.to_value());
  v.set("name", name);
  v.set("references", Reference::list_to_value(references));
  v.set("scan_complete", scan_complete);
  json::set_or_null(v, "width", width);
  return v;
}

json::Value ScopeLimitations::to_value() const {
  json::Value v = json::Value::object(3);
  v.set("limitations", json::strings_to_value(limitations));
  v.set("module_id", module_id);
  v.set("span", span.to_value());
  return v;
}

json::Value Index::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("declarations", json::records_to_value(declarations));
  v.set("document", document);
  v.set("rename_ready", rename_ready);
  v.set("unresolved_scopes", json::records_to_value(unresolved_scopes));
  return v;
}

json::Value Index::optional_to_value(const std::optional<Index>& index) {
  return index ? index->to_value() : json::Value();
}

}  // namespace hdl_engine::bindings
