// A project inspection as a JSON value tree; objects keep their keys in ascending order.
#include "app/designer/project.hpp"

namespace hdl_app::designer::project {

using hdl_engine::json::Value;

namespace {

// The key stays in the object when the text is absent, holding a default Value.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Keeps the order of the list; an empty list gives an empty array. `write` turns one item into a
// Value.
template <class List, class Write>
Value list_value(const List& list, Write write) {
  Value out = Value::array();
  out.as_array().reserve(list.size());
  for (const auto& item : list) out.push(write(item));
  return out;
}

Value texts(const std::vector<std::string>& list) {
  return list_value(list, [](const std::string& text) { return Value(text); });
}

// Shared by units listed under their source and units listed as a design's match, so both carry
// the same fields.
void set_unit_fields(Value& out, const ModuleSummary& unit) {
  out.set("complete", unit.complete);
  out.set("declaration_complete", unit.declaration_complete);
  out.set("kind", unit.kind);
  out.set("name", unit.name);
  out.set("span", unit.span.to_value());
}

Value to_value(const ModuleSummary& unit) {
  // The number given to object is the count of keys set on it, here and in the writers below; keep
  // the two in step when adding a field.
  Value out = Value::object(5);
  set_unit_fields(out, unit);
  return out;
}

// An error does not mean an empty entry: a file in a legacy encoding has its error and its modules
// together, but no diagnostics or views.
Value to_value(const SourceFile& file) {
  Value out = Value::object(8);
  out.set("byte_count", file.byte_count);
  out.set("diagnostic_count", file.diagnostic_count);
  out.set("diagnostics", hdl_engine::model::Diagnostic::list_to_value(file.diagnostics));
  out.set("error", optional_text(file.error));
  out.set("fsm_views", hdl_engine::model::Graphic::list_to_value(file.fsm_views));
  out.set("language", hdl_engine::lexer::language_name(file.language));
  // The lambda is needed because to_value is overloaded, and a bare overloaded name cannot be
  // deduced as a template argument.
  out.set("modules", list_value(file.modules, [](const ModuleSummary& unit) { return to_value(unit); }));
  out.set("path", file.path);
  return out;
}

Value to_value(const DesignBinding& binding) {
  Value out = Value::object(3);
  out.set("entity_names", texts(binding.entity_names));
  // Each match is one flat object, the unit's fields with its source path beside them. Matches can
  // be present under a status other than a successful one, such as "source-inventory-incomplete".
  out.set("matches", list_value(binding.matches, [](const ModuleMatch& match) {
            Value m = Value::object(6);
            set_unit_fields(m, match.unit);
            m.set("path", match.path);
            return m;
          }));
  out.set("status", binding.status);
  return out;
}

// A design with an error has no inspection and no variables, and its binding still has the initial
// "invalid-document" status.
Value to_value(const DesignFile& design) {
  Value out = Value::object(5);
  out.set("binding", to_value(design.binding));
  out.set("error", optional_text(design.error));
  out.set("inspection", design.inspection ? serialize_inspection(*design.inspection) : Value());
  out.set("path", design.path);
  Value variables = Value::object(design.variables.size());
  // The map yields names in ascending order; the values of one name stay in document order,
  // repeats included.
  for (const auto& [name, values] : design.variables) variables.set(name, texts(values));
  out.set("variables", std::move(variables));
  return out;
}

}  // namespace

Value to_value(const Setting& setting) {
  Value out = Value::object(4);
  out.set("key", setting.key);
  out.set("line", setting.line);
  out.set("section", setting.section);
  out.set("value", setting.value);
  return out;
}

Value to_value(const PathResolution& resolution) {
  Value out = Value::object(5);
  out.set("key", resolution.key);
  // An empty path is the project directory itself, while an absent one means that the setting was
  // not resolved.
  out.set("path", optional_text(resolution.path));
  out.set("requested", resolution.requested);
  out.set("section", resolution.section);
  out.set("status", resolution.status);
  return out;
}

Value to_value(const Library& library) {
  Value out = Value::object(6);
  out.set("designs", list_value(library.designs, [](const DesignFile& design) { return to_value(design); }));
  out.set("name", library.name);
  // Roots from "hdl" settings come before those from "hds" settings, as the scan added them.
  out.set("roots", list_value(library.roots, [](const PathResolution& root) { return to_value(root); }));
  out.set("scan_errors", texts(library.scan_errors));
  out.set("source_inventory_complete", library.source_inventory_complete);
  out.set("sources", list_value(library.sources, [](const SourceFile& file) { return to_value(file); }));
  return out;
}

Value to_value(const ProjectInspection& inspection) {
  Value out = Value::object(6);
  // The size of the project file alone; each source reports its own.
  out.set("byte_count", inspection.byte_count);
  out.set("hdl_binding", inspection.hdl_binding);
  out.set("libraries", list_value(inspection.libraries, [](const Library& library) { return to_value(library); }));
  out.set("project_path", inspection.project_path);
  out.set("references", list_value(inspection.references, [](const PathResolution& r) { return to_value(r); }));
  out.set("settings", list_value(inspection.settings, [](const Setting& s) { return to_value(s); }));
  return out;
}

}  // namespace hdl_app::designer::project
