// Value trees of a view's state-machine context, and the same text written straight out: a
// view's machine is written into every snapshot that shows views.
#include "engine/model/fsm_context.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::model {

// Turns the state-machine records into JSON in two ways: to_value builds a tree, and write_json
// sends the same text to a writer without building one for most records. FsmContext is the root of
// both paths and reaches down into its actions, controls, processes and parent; these bring in
// their own decode, owner and recovery records. Both paths have to name the same keys in the same
// ascending order and agree on which absent fields are dropped and which become null. A field
// added to one method therefore needs the same place in its twin.
json::Value FsmProcess::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("id", id);
  v.set("name", name);
  v.set("role", role);
  v.set("span", span.to_value());
  return v;
}

json::Value FsmRecovery::to_value() const {
  json::Value v = json::Value::object(5);
  v.set("case_kind", case_kind);
  v.set("excluded_choices", json::strings_to_value(excluded_choices));
  v.set("fallback", fallback);
  v.set("selector", selector);
  v.set("span", span.to_value());
  return v;
}

// Absence takes two forms here. A control with nothing but kind, label and span still gets edge
// and target, both null, but no display_label or recovery key, which makes five keys in all.
json::Value FsmControl::to_value() const {
  // The count equals the most keys the record can have, 7 when display_label and recovery are both
  // present. The other counted objects in these records follow the same rule, so a new field
  // raises the number.
  json::Value v = json::Value::object(7);
  json::set_if_some(v, "display_label", display_label);
  json::set_or_null(v, "edge", edge);
  v.set("kind", kind);
  v.set("label", label);
  json::set_if_some(v, "recovery", recovery);
  v.set("span", span.to_value());
  json::set_or_null(v, "target", target);
  return v;
}

json::Value FsmControl::list_to_value(const std::vector<FsmControl>& controls) {
  return json::records_to_value(controls);
}

json::Value FsmActionDecode::to_value() const {
  json::Value v = json::Value::object(2);
  // Any basis other than next comes out as "current". A third enumerator would need its own word
  // both here and in write_json, which makes the same choice again.
  v.set("basis", basis == FsmDecodeBasis::next ? "next" : "current");
  v.set("selector", selector);
  return v;
}

// The alternative held by the variant picks the overload, which fills the one object made here
// through a reference. A Control with index 3 gives {"index":3,"kind":"control"}, a State just
// {"kind":"state"}. An alternative added to the variant without an overload here stops std::visit
// from compiling.
json::Value FsmActionOwner::to_value() const {
  json::Value v = json::Value::object(2);
  struct Visit {
    json::Value& v;
    void operator()(const State&) const { v.set("kind", "state"); }
    void operator()(const Transition& t) const {
      v.set("edges", json::strings_to_value(t.edges));
      v.set("kind", "transition");
    }
    void operator()(const Control& c) const {
      v.set("index", c.index);
      v.set("kind", "control");
    }
    void operator()(const Common&) const { v.set("kind", "common"); }
    void operator()(const Fallback&) const { v.set("kind", "fallback"); }
    void operator()(const Conditional&) const { v.set("kind", "conditional"); }
  };
  std::visit(Visit{v}, value);
  return v;
}

json::Value FsmAction::to_value() const {
  json::Value v = json::Value::object(11);
  json::set_if_some(v, "decode", decode);
  if (display_guards) v.set("display_guards", json::strings_to_value(*display_guards));
  json::set_if_some(v, "execution", execution);
  v.set("guards", json::strings_to_value(guards));
  v.set("operator", op);
  json::set_if_some(v, "owner", owner);
  v.set("span", span.to_value());
  json::set_or_null(v, "state", state);
  v.set("target", target);
  json::set_if_some(v, "text", text);
  v.set("value", value);
  return v;
}

json::Value FsmAction::list_to_value(const std::vector<FsmAction>& actions) {
  return json::records_to_value(actions);
}

json::Value FsmParent::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("machine", machine);
  v.set("state", state);
  return v;
}

// The member selector takes part in operator== but gets no key, so two contexts that compare
// unequal can still give the same JSON.
json::Value FsmContext::to_value() const {
  json::Value v = json::Value::object(8);
  v.set("actions", FsmAction::list_to_value(actions));
  v.set("controls", FsmControl::list_to_value(controls));
  json::set_if_some(v, "metadata_id", metadata_id);
  v.set("next_state", next_state);
  json::set_if_some(v, "parent", parent);
  if (presentation) v.set("presentation", presentation->to_value());
  v.set("processes", json::records_to_value(processes));
  v.set("state", state);
  return v;
}

namespace {

// The test comes before the key because a key with no value after it would break the object.
// Nothing here sorts, so the call itself must stand where the name belongs among its neighbours.
template <class Maybe>
void write_record_if_some(json::TextWriter& w, std::string_view name, const Maybe& record) {
  if (!record) return;
  w.key(name);
  record->write_json(w);
}

}  // namespace

void FsmProcess::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("id");
  w.u64(id);
  w.key("name");
  w.string(name);
  w.key("role");
  w.string(role);
  json::write_span(w, "span", span);
  w.end_object();
}

void FsmRecovery::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("case_kind");
  w.string(case_kind);
  json::write_strings(w, "excluded_choices", excluded_choices);
  w.key("fallback");
  w.string(fallback);
  w.key("selector");
  w.string(selector);
  json::write_span(w, "span", span);
  w.end_object();
}

void FsmControl::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_if_some(w, "display_label", display_label);
  json::write_string_or_null(w, "edge", edge);
  w.key("kind");
  w.string(kind);
  w.key("label");
  w.string(label);
  write_record_if_some(w, "recovery", recovery);
  json::write_span(w, "span", span);
  json::write_string_or_null(w, "target", target);
  w.end_object();
}

void FsmActionDecode::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("basis");
  w.string(basis == FsmDecodeBasis::next ? "next" : "current");
  w.key("selector");
  w.string(selector);
  w.end_object();
}

void FsmActionOwner::write_json(json::TextWriter& w) const {
  struct Visit {
    json::TextWriter& w;
    // Writes the tag that every alternative ends with. Transition and Control call it last because
    // "edges" and "index" sort before "kind".
    void kind(std::string_view k) const {
      w.key("kind");
      w.string(k);
    }
    void operator()(const State&) const { kind("state"); }
    void operator()(const Transition& t) const {
      json::write_strings(w, "edges", t.edges);
      kind("transition");
    }
    void operator()(const Control& c) const {
      w.key("index");
      w.u64(c.index);
      kind("control");
    }
    void operator()(const Common&) const { kind("common"); }
    void operator()(const Fallback&) const { kind("fallback"); }
    void operator()(const Conditional&) const { kind("conditional"); }
  };
  // The object is opened and closed around the visit, so an overload only adds members and must
  // not write braces of its own.
  w.begin_object();
  std::visit(Visit{w}, value);
  w.end_object();
}

void FsmAction::write_json(json::TextWriter& w) const {
  w.begin_object();
  write_record_if_some(w, "decode", decode);
  if (display_guards) json::write_strings(w, "display_guards", *display_guards);
  json::write_string_if_some(w, "execution", execution);
  json::write_strings(w, "guards", guards);
  w.key("operator");
  w.string(op);
  write_record_if_some(w, "owner", owner);
  json::write_span(w, "span", span);
  json::write_string_or_null(w, "state", state);
  w.key("target");
  w.string(target);
  json::write_string_if_some(w, "text", text);
  w.key("value");
  w.string(value);
  w.end_object();
}

void FsmParent::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("machine");
  w.string(machine);
  w.key("state");
  w.string(state);
  w.end_object();
}

void FsmContext::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_record_list(w, "actions", actions);
  json::write_record_list(w, "controls", controls);
  json::write_string_if_some(w, "metadata_id", metadata_id);
  w.key("next_state");
  w.string(next_state);
  write_record_if_some(w, "parent", parent);
  // A presentation's own text keeps its fields in declaration order; here its tree's order.
  if (presentation) {
    w.key("presentation");
    w.value(presentation->to_value());
  }
  json::write_record_list(w, "processes", processes);
  w.key("state");
  w.string(state);
  w.end_object();
}

}  // namespace hdl_engine::model
