// Writing editor plans.
#include "engine/editor_assistance/plan.hpp"

#include "engine/json/write_classes.hpp"

namespace hdl_engine::editor_assistance {

// Builds the JSON form of a plan from the inside out: a file converts its source edits, and a plan
// gathers its files beside the project version. Both set their keys in alphabetical order.
json::Value FileEdit::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("after", after);
  v.set("before", before);
  v.set("document", document);
  v.set("edits", presentation::SourceEdit::list_to_value(edits));
  return v;
}

json::Value Plan::to_value() const {
  json::Value v = json::Value::object(3);
  v.set("expected", expected.to_value());
  v.set("files", json::records_to_value(files));
  v.set("occurrences", occurrences);
  return v;
}

}  // namespace hdl_engine::editor_assistance
