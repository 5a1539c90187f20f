// Value trees of views, their nodes, edges and block context.
#include "engine/model/graphic.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::model {

// Turns a view with its nodes, edges and block context into JSON, as a tree through to_value or as
// text through write_json. Graphic drives both paths: it passes its nodes and edges to the list
// helpers and adds the state-machine context, which has a text writer of its own. The text path
// still builds small trees for operations, presentations, the block context and the spellings.
// Both paths must keep the same ascending keys and the same rules for absent fields, or their
// texts would differ.
json::Value ViewNode::to_value() const {
  json::Value v = json::Value::object(10);
  json::set_if_some(v, "display_name", display_name);
  v.set("id", id.view());
  if (instance) v.set("instance", instance->to_value());
  v.set("kind", kind);
  v.set("label", label);
  json::set_if_some(v, "metadata_id", metadata_id);
  json::set_if_some(v, "name_source", name_source);
  if (operation) v.set("operation", operation->to_value());
  if (presentation) v.set("presentation", presentation->to_value());
  v.set("span", span.to_value());
  return v;
}

json::Value ViewNode::list_to_value(const std::vector<ViewNode>& nodes) {
  return json::records_to_value(nodes);
}

// A missing edit_span is written as null, while missing labels, ports and presentation lose their
// keys. An edge with none of these optional fields has seven keys: edit_span, from, id, label,
// span, to and valid.
json::Value Edge::to_value() const {
  json::Value v = json::Value::object(11);
  json::set_if_some(v, "display_label", display_label);
  json::set_or_null(v, "edit_span", edit_span);
  v.set("from", from.view());
  json::set_if_some(v, "from_port", from_port);
  v.set("id", id.view());
  v.set("label", label);
  if (presentation) v.set("presentation", presentation->to_value());
  v.set("span", span.to_value());
  v.set("to", to.view());
  json::set_if_some(v, "to_port", to_port);
  v.set("valid", valid);
  return v;
}

json::Value Edge::list_to_value(const std::vector<Edge>& edges) {
  return json::records_to_value(edges);
}

json::Value BlockContext::to_value() const {
  json::Value v = json::Value::object(5);
  v.set("body", body.to_value());
  v.set("id", id);
  v.set("machines", json::strings_to_value(machines));
  v.set("parent", parent);
  v.set("scope", scope.to_value());
  return v;
}

// Empty bundles and spellings lose their keys, but edges and nodes are set without a test, so a
// view with no nodes still has that key.
json::Value Graphic::to_value() const {
  json::Value v = json::Value::object(11);
  json::set_if_some(v, "block", block);
  if (!bundles.empty()) v.set("bundles", bundles::Bundle::list_to_value(bundles));
  v.set("complete", complete);
  v.set("edges", Edge::list_to_value(edges));
  json::set_if_some(v, "fsm", fsm);
  v.set("id", id);
  v.set("kind", kind);
  v.set("nodes", ViewNode::list_to_value(nodes));
  v.set("span", span.to_value());
  if (!spellings.empty()) v.set("spellings", json::string_map_to_value(spellings));
  v.set("title", title);
  return v;
}

json::Value Graphic::list_to_value(const std::vector<Graphic>& views) {
  return json::records_to_value(views);
}

namespace {

// Builds the record's tree and writes that, so the keys come out in the tree's order. It needs
// only a bool test and ->, which lets it take std::optional and Boxed alike. BlockContext has to
// go this way because it declares no write_json.
template <class Maybe>
void write_tree_if_some(json::TextWriter& w, std::string_view name, const Maybe& record) {
  if (!record) return;
  w.key(name);
  w.value(record->to_value());
}

}  // namespace

void ViewNode::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_if_some(w, "display_name", display_name);
  w.key("id");
  w.string(id);
  // An instance writes its own text, unlike operation and presentation below, so that text has to
  // agree with the tree to_value sets under this key.
  if (instance) {
    w.key("instance");
    instance->write_json(w);
  }
  w.key("kind");
  w.string(kind);
  w.key("label");
  w.string(label);
  json::write_string_if_some(w, "metadata_id", metadata_id);
  json::write_string_if_some(w, "name_source", name_source);
  write_tree_if_some(w, "operation", operation);
  write_tree_if_some(w, "presentation", presentation);
  json::write_span(w, "span", span);
  w.end_object();
}

void Edge::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_if_some(w, "display_label", display_label);
  json::write_span_or_null(w, "edit_span", edit_span);
  w.key("from");
  w.string(from);
  json::write_string_if_some(w, "from_port", from_port);
  w.key("id");
  w.string(id);
  w.key("label");
  w.string(label);
  write_tree_if_some(w, "presentation", presentation);
  json::write_span(w, "span", span);
  w.key("to");
  w.string(to);
  json::write_string_if_some(w, "to_port", to_port);
  w.key("valid");
  w.boolean(valid);
  w.end_object();
}

void Graphic::write_json(json::TextWriter& w) const {
  w.begin_object();
  write_tree_if_some(w, "block", block);
  if (!bundles.empty()) {
    w.key("bundles");
    bundles::Bundle::write_list(w, bundles);
  }
  w.key("complete");
  w.boolean(complete);
  json::write_record_list(w, "edges", edges);
  if (fsm) {
    w.key("fsm");
    fsm->write_json(w);
  }
  w.key("id");
  w.string(id);
  w.key("kind");
  w.string(kind);
  json::write_record_list(w, "nodes", nodes);
  json::write_span(w, "span", span);
  // The same emptiness test as in to_value; without it the text would carry a key the tree lacks.
  if (!spellings.empty()) {
    w.key("spellings");
    w.value(json::string_map_to_value(spellings));
  }
  w.key("title");
  w.string(title);
  w.end_object();
}

}  // namespace hdl_engine::model
