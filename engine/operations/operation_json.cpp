// The value trees of a recognised operator, its operands and conversions.
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/operations/operation.hpp"

namespace hdl_engine::operations {

namespace {

// Maps by enumerator rather than by number, so reordering KindOfOperation leaves the words as they
// are. There is no default label, which lets a compiler that warns about incomplete switches point
// at an enumerator added without a word.
std::string_view kind_word(KindOfOperation kind) {
  switch (kind) {
    case KindOfOperation::mux: return "mux";
    case KindOfOperation::add: return "add";
    case KindOfOperation::subtract: return "subtract";
    case KindOfOperation::multiply: return "multiply";
    case KindOfOperation::and_: return "and";
    case KindOfOperation::or_: return "or";
    case KindOfOperation::xor_: return "xor";
    case KindOfOperation::nand: return "nand";
    case KindOfOperation::nor: return "nor";
    case KindOfOperation::xnor: return "xnor";
    case KindOfOperation::invert: return "invert";
  }
  // Reached only by a value outside the enumerators; it answers with the word for the default of
  // Operation::kind.
  return "mux";
}

std::string_view role_word(Role role) { return role == Role::select ? "select" : "data"; }

// Called before the other keys are set, because "conversions" sorts first and the records set
// their keys in alphabetical order.
void set_conversions(json::Value& object, const std::vector<Conversion>& conversions) {
  if (!conversions.empty()) object.set("conversions", Conversion::list_to_value(conversions));
}

}  // namespace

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
  json::Value v = json::Value::object(5);
  set_conversions(v, conversions);
  v.set("index", index);
  v.set("role", role_word(role));
  v.set("signal", signal);
  v.set("span", span.to_value());
  return v;
}

json::Value Operation::to_value() const {
  // The whole value's conversions stand here; those around a single operand stand in that
  // operand's own record.
  json::Value v = json::Value::object(5);
  set_conversions(v, conversions);
  v.set("kind", kind_word(kind));
  v.set("operands", json::records_to_value(operands));
  v.set("output", output);
  v.set("span", span.to_value());
  return v;
}

}  // namespace hdl_engine::operations
