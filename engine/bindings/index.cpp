// Value trees of a document's name bindings.
#include "engine/bindings/index.hpp"

#include <string_view>

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::bindings {

namespace {

// Turns a binding index into JSON in two ways and looks up bindings by text offset. The to_value
// methods build a tree of json::Value, while the write_json methods send the same keys in the same
// order straight to a TextWriter. In both, the index calls on its bindings and scope limitations,
// and each binding on its references and exclusions. A key added, renamed or moved in one form
// needs the same change in the other. The offset lookup reads the index's own bindings and uses no
// JSON.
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
  // Reached only when the value matches no enumerator, such as an integer cast to Access. With no
  // default label in the switch, a compiler can still warn when a new enumerator lacks its case.
  return "unknown";
}

}  // namespace

json::Value Reference::to_value() const {
  // Five is the most keys a reference can have; association and implicit_formal are optional, so
  // it may have as few as three.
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
  // The count matches the sixteen set calls below, so a new field should raise it too.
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

namespace {

// The end is exclusive: a span from 4 to 7 holds 4, 5 and 6 but not 7, so of two adjoining spans
// only the later holds the shared boundary. An empty span holds no offset.
bool holds(source::Span span, std::uint64_t offset) {
  return span.start <= offset && offset < span.end;
}

}  // namespace

// Scans every binding and returns those whose declaration or any reference covers the offset, in
// index order and each at most once. The pointers lead into `declarations`, so they last only
// while that vector is neither changed nor destroyed.
std::vector<const Binding*> Index::at(std::uint64_t offset) const {
  std::vector<const Binding*> out;
  for (const Binding& binding : declarations) {
    // A declaration in another document has offsets into that document's text, which could match
    // this offset by chance, so its span counts only when the documents agree. References are
    // tested without such a check.
    bool covers = binding.declaration_document == document && holds(binding.declaration, offset);
    // Stops at the first hit, and is skipped entirely when the declaration already covers the
    // offset.
    for (std::size_t i = 0; !covers && i < binding.references.size(); ++i)
      covers = holds(binding.references[i].span, offset);
    if (covers) out.push_back(&binding);
  }
  return out;
}

void Reference::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("access");
  w.string(access_word(access));
  // An absent association or implicit formal leaves its key out altogether, rather than writing an
  // empty value.
  if (association) json::write_span(w, "association", *association);
  if (implicit_formal) {
    w.key("implicit_formal");
    w.string(*implicit_formal);
  }
  w.key("regions");
  w.begin_array();
  for (std::uint64_t region : regions) w.u64(region);
  w.end_array();
  json::write_span(w, "span", span);
  w.end_object();
}

void Excluded::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("reason");
  w.string(reason);
  json::write_span(w, "span", span);
  w.end_object();
}

void Binding::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_span(w, "declaration", declaration);
  w.key("declaration_document");
  w.string(declaration_document);
  w.key("declaration_module");
  w.u64(declaration_module);
  json::write_string_or_null(w, "direction", direction);
  json::write_record_list(w, "excluded", excluded);
  w.key("id");
  w.u64(id);
  w.key("key");
  w.string(key);
  w.key("kind");
  w.string(kind);
  json::write_strings(w, "limitations", limitations);
  w.key("module");
  w.string(module);
  w.key("module_id");
  w.u64(module_id);
  json::write_span(w, "module_span", module_span);
  w.key("name");
  w.string(name);
  json::write_record_list(w, "references", references);
  w.key("scan_complete");
  w.boolean(scan_complete);
  json::write_string_or_null(w, "width", width);
  w.end_object();
}

void ScopeLimitations::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_strings(w, "limitations", limitations);
  w.key("module_id");
  w.u64(module_id);
  json::write_span(w, "span", span);
  w.end_object();
}

// Opens the object that write_json_after_declarations closes, so the two calls together make one
// complete object.
void Index::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_record_list(w, "declarations", declarations);
  write_json_after_declarations(w);
}

// Expects the writer to be inside an open index object with the declarations already written. A
// caller that writes the declarations its own way can finish with this, and must not end the
// object again.
void Index::write_json_after_declarations(json::TextWriter& w) const {
  w.key("document");
  w.string(document);
  w.key("rename_ready");
  w.boolean(rename_ready);
  json::write_record_list(w, "unresolved_scopes", unresolved_scopes);
  w.end_object();
}

}  // namespace hdl_engine::bindings
