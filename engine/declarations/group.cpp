// Declaration groups and their JSON form.
#include "engine/declarations/group.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::declarations {
// Gives declaration groups two JSON forms: the to_value methods build a json::Value tree, while
// the write_json methods send the same object straight to a text writer. Both nest the same way,
// from a group to its declarators to their initializers, and both write absent optional parts as
// null instead of dropping the key. The two must stay in step, so a field added to one has to be
// added to the other, in ascending key order for the writer.
std::string_view context_name(Context context) {
  switch (context) {
    case Context::body: return "body";
    case Context::port_list: return "port_list";
    case Context::parameter_list: return "parameter_list";
  }
  // Reached only by a value outside the enumerators, which is reported as a body declaration.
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
  // An absent direction still produces its key, with null, so readers find the same set of keys in
  // every group.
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

namespace {

// The writers below give the bytes of the trees above: keys ascending, spans as {"end","start"}.
void write_spans(json::TextWriter& w, std::string_view name, const std::vector<source::Span>& spans) {
  // The key goes out before the array, and an empty list still gives "[]", never null.
  w.key(name);
  w.begin_array();
  for (const source::Span& span : spans) w.span(span.start, span.end);
  w.end_array();
}

void write_span_or_null(json::TextWriter& w, std::string_view name,
                        const std::optional<source::Span>& span) {
  // Written ahead of the test because the key is needed in both cases, with either the span or
  // null as its value.
  w.key(name);
  if (span)
    w.span(span->start, span->end);
  else
    w.null();
}

// Streaming counterpart of Initializer::optional_to_value, used for a declarator's own initializer
// and for the one a group shares.
void write_initializer(json::TextWriter& w, std::string_view name,
                       const std::optional<Initializer>& initializer) {
  w.key(name);
  if (!initializer) {
    w.null();
    return;
  }
  w.begin_object();
  json::write_span(w, "span", initializer->span);
  json::write_span(w, "value", initializer->value);
  w.end_object();
}

}  // namespace

// Writes no key of its own, so the object can stand as a list element. The calls follow key order,
// which puts "name" before "name_span"; moving one changes the output bytes.
void Declarator::write_json(json::TextWriter& w) const {
  w.begin_object();
  write_spans(w, "dimensions", dimensions);
  w.key("id");
  w.u64(id);
  write_initializer(w, "initializer", initializer);
  w.key("name");
  w.string(name);
  json::write_span(w, "name_span", name_span);
  json::write_span(w, "span", span);
  w.end_object();
}

void Group::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("complete");
  w.boolean(complete);
  w.key("context");
  w.string(context_name(context));
  json::write_record_list(w, "declarators", declarators);
  write_span_or_null(w, "direction", direction);
  w.key("id");
  w.u64(id);
  write_spans(w, "separators", separators);
  write_initializer(w, "shared_initializer", shared_initializer);
  json::write_span(w, "span", span);
  // Spelled out here because a terminator occurs only in a group; it must match
  // Terminator::optional_to_value, with "span" before "text".
  w.key("terminator");
  if (terminator) {
    w.begin_object();
    json::write_span(w, "span", terminator->span);
    w.key("text");
    w.string(terminator->text);
    w.end_object();
  } else {
    w.null();
  }
  write_spans(w, "type_dimensions", type_dimensions);
  write_span_or_null(w, "type_span", type_span);
  w.end_object();
}

}  // namespace hdl_engine::declarations
