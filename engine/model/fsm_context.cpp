// Value trees of a view's state-machine context.
#include "engine/model/fsm_context.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::model {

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

json::Value FsmControl::to_value() const {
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
  v.set("basis", basis == FsmDecodeBasis::next ? "next" : "current");
  v.set("selector", selector);
  return v;
}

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

}  // namespace hdl_engine::model
