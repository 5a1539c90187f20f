// The JSON forms of recognised operators.
#include "engine/operations/operation.hpp"

#include <utility>

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::operations {
namespace {

// An empty list adds no key at all, so a reader meets either no "conversions" key or an array with
// entries, and list_to_value keeps its rule of being called only for lists that are not empty.
void set_conversions_if_any(json::Value& object, const std::vector<Conversion>& conversions) {
  if (!conversions.empty()) object.set("conversions", Conversion::list_to_value(conversions));
}

}  // namespace

// The enumerator's number is the index into kNames, so the table must keep the order of
// KindOfOperation: and_ is 4 and gives "and". A new enumerator needs its word at the same
// position.
std::string_view kind_name(KindOfOperation kind) {
  static constexpr std::string_view kNames[] = {
      "mux", "add", "subtract", "multiply", "and", "or", "xor", "nand", "nor", "xnor", "invert"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view role_name(Role role) { return role == Role::data ? "data" : "select"; }

json::Value Conversion::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("span", span.to_value());
  v.set("type_name", type_name);
  return v;
}

json::Value Conversion::list_to_value(const std::vector<Conversion>& conversions) {
  return json::records_to_value(conversions);
}

json::Value Operand::to_value() const {
  // Five keys with conversions, four without, set in alphabetical order.
  json::Value v = json::Value::object(5);
  set_conversions_if_any(v, conversions);
  v.set("index", index);
  v.set("role", role_name(role));
  v.set("signal", signal);
  v.set("span", span.to_value());
  return v;
}

json::Value Operation::to_value() const {
  json::Value v = json::Value::object(5);
  set_conversions_if_any(v, conversions);
  v.set("kind", kind_name(kind));
  v.set("operands", json::records_to_value(operands));
  v.set("output", output);
  v.set("span", span.to_value());
  return v;
}

}  // namespace hdl_engine::operations
