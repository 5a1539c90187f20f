// Value trees of editor assistance.
#include "engine/editor_assistance/assistance.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::editor_assistance {

// Turns editor assistance into JSON in two ways: to_value builds a tree, and write_json sends the
// same keys straight to a text writer. Both forms nest alike, from the assistance through its
// issues and symbols down to corrections and their edits. Keys stand in ascending order in both,
// and a key added to one form must be added at the same place in the other, or the two texts
// differ.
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
  // The six keys are always present: an issue with nothing to declare has a null there, not a
  // missing key.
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
  // A default-constructed value is the JSON null.
  return assistance ? assistance->to_value() : json::Value();
}

void Symbol::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("declaration");
  w.boolean(declaration);
  w.key("kind");
  w.string(kind);
  w.key("name");
  w.string(name);
  json::write_span(w, "span", span);
  w.end_object();
}

void Correction::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("edits");
  // Edits are spelled out here, while the tree form leaves them to SourceEdit::list_to_value, so a
  // change to an edit's keys has to be made in both places. With no edits the result is [].
  w.begin_array();
  for (const presentation::SourceEdit& edit : edits) {
    w.begin_object();
    json::write_span(w, "span", edit.span);
    w.key("text");
    w.string(edit.text);
    w.end_object();
  }
  w.end_array();
  w.key("label");
  w.string(label);
  w.end_object();
}

void Issue::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("code");
  w.string(code);
  json::write_record_list(w, "corrections", corrections);
  json::write_string_or_null(w, "declare", declare);
  w.key("message");
  w.string(message);
  w.key("severity");
  w.string(severity);
  json::write_span(w, "span", span);
  w.end_object();
}

void Assistance::write_json(json::TextWriter& w) const {
  w.begin_object();
  // Issues come before symbols, in line with the kept snapshot text, which records where the
  // symbols' array begins after the issue ends.
  json::write_record_list(w, "issues", issues);
  json::write_record_list(w, "symbols", symbols);
  w.end_object();
}

}  // namespace hdl_engine::editor_assistance
