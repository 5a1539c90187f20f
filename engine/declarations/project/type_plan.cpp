// Writing type plans.
#include "engine/declarations/project/type_plan.hpp"

namespace hdl_engine::declarations::project {

// Builds the JSON tree of a type plan, nesting the target declaration and the transaction under
// their own keys; the number given to each object call equals the keys set on it.
json::Value DeclarationTarget::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("declaration", declaration.to_value());
  v.set("document", document);
  v.set("module", module.to_value());
  v.set("name", name);
  return v;
}

json::Value TypePlan::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("declaration", declaration.to_value());
  v.set("transaction", transaction.to_value());
  return v;
}

}  // namespace hdl_engine::declarations::project
