// The syntax graph records and their JSON forms.
#include "engine/model/syntax_graph.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::model {
json::Value Declaration::to_value() const {
  json::Value v = json::Value::object();
  json::set_or_null(v, "direction", direction);
  v.set("id", id);
  v.set("kind", kind);
  v.set("name", name);
  v.set("span", span.to_value());
  json::set_or_null(v, "width", width);
  return v;
}

json::Value CaseBranch::to_value() const {
  json::Value v = json::Value::object();
  v.set("body_span", body_span.to_value());
  v.set("case_kind", case_kind);
  v.set("choice_span", choice_span.to_value());
  if (!fallback_choices.empty()) v.set("fallback_choices", json::strings_to_value(fallback_choices));
  v.set("outer_guards", json::strings_to_value(outer_guards));
  v.set("selector_span", selector_span.to_value());
  return v;
}

json::Value ProceduralDelay::to_value() const {
  json::Value v = json::Value::object();
  v.set("span", span.to_value());
  v.set("value", value);
  return v;
}

json::Value Assignment::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "case_branch", case_branch);
  json::set_or_null(v, "case_selector", case_selector);
  json::set_or_null(v, "case_value", case_value);
  json::set_records_if_any(v, "delays", delays);
  v.set("guards", json::strings_to_value(guards));
  v.set("operator", op);
  v.set("span", span.to_value());
  v.set("target", target);
  v.set("value", value);
  v.set("value_span", value_span.to_value());
  return v;
}

json::Value CaseChoice::to_value() const {
  json::Value v = json::Value::object();
  v.set("body_span", body_span.to_value());
  v.set("choice_span", choice_span.to_value());
  v.set("value", value);
  return v;
}

json::Value CaseStatement::to_value() const {
  json::Value v = json::Value::object();
  v.set("case_kind", case_kind);
  v.set("choices", json::records_to_value(choices));
  v.set("outer_guards", json::strings_to_value(outer_guards));
  v.set("selector", selector);
  v.set("selector_span", selector_span.to_value());
  v.set("span", span.to_value());
  return v;
}

json::Value CaseStatement::list_to_value(const std::vector<CaseStatement>& statements) {
  return json::records_to_value(statements);
}

json::Value Region::to_value() const {
  json::Value v = json::Value::object();
  v.set("assignments", json::records_to_value(assignments));
  json::set_records_if_any(v, "case_statements", case_statements);
  v.set("complete", complete);
  v.set("context", context);
  v.set("id", id);
  json::set_if_some(v, "instance", instance);
  v.set("kind", kind);
  v.set("name", name);
  v.set("reads", json::strings_to_value(reads));
  v.set("span", span.to_value());
  v.set("writes", json::strings_to_value(writes));
  return v;
}

json::Value Region::list_to_value(const std::vector<Region>& regions) { return json::records_to_value(regions); }

std::string Module::display_name() const {
  if (!architecture) return name;
  return name + " (" + architecture->name + ")";
}

json::Value Module::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "architecture", architecture);
  v.set("complete", complete);
  if (!declaration_groups.empty())
    v.set("declaration_groups", declarations::Group::list_to_value(declaration_groups));
  v.set("declarations", json::records_to_value(declarations));
  v.set("id", id);
  json::set_if_some(v, "interface", interface);
  v.set("kind", kind);
  v.set("name", name);
  v.set("regions", json::records_to_value(regions));
  v.set("span", span.to_value());
  v.set("states", json::strings_to_value(states));
  return v;
}

json::Value SyntaxGraph::to_value() const {
  json::Value v = json::Value::object();
  v.set("diagnostics", Diagnostic::list_to_value(diagnostics));
  v.set("modules", json::records_to_value(modules));
  v.set("parsed_regions", parsed_regions);
  v.set("reused_regions", reused_regions);
  return v;
}

void SyntaxGraph::write_json(std::string& out, const json::Spill* spill) const {
  out.append("{\"diagnostics\":");
  json::write_records(out, diagnostics, spill);
  out.append(",\"modules\":");
  json::write_records(out, modules, spill);
  out.append(",\"parsed_regions\":");
  json::append_u64(out, parsed_regions);
  out.append(",\"reused_regions\":");
  json::append_u64(out, reused_regions);
  out.push_back('}');
}

}  // namespace hdl_engine::model
