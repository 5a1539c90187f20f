// Coded diagnostics and their JSON form.
#include "engine/model/diagnostic.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::model {

Diagnostic diagnostic(std::string_view code, std::string_view message, source::Span span) {
  return Diagnostic{std::string(code), "error", std::string(message), span};
}

Diagnostic diagnostic_owned(std::string_view code, std::string message, source::Span span) {
  return Diagnostic{std::string(code), "error", std::move(message), span};
}

Diagnostic warning(std::string_view code, std::string_view message, source::Span span) {
  Diagnostic d = diagnostic(code, message, span);
  d.severity = "warning";
  return d;
}

std::string texts::unsupported_construct(std::string_view keyword_key) {
  return std::string(keyword_key) + " analysis is not implemented; this module's projection is partial";
}

json::Value Diagnostic::to_value() const {
  json::Value v = json::Value::object();
  v.set("code", code);
  v.set("message", message);
  v.set("severity", severity);
  v.set("span", span.to_value());
  return v;
}

json::Value Diagnostic::list_to_value(const std::vector<Diagnostic>& diagnostics) {
  return json::records_to_value(diagnostics);
}

}  // namespace hdl_engine::model
