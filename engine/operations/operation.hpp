// One operator recognised in a simple combinational assignment, and its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::operations {

// Written as "mux", "add", "subtract", "multiply", "and", "or", "xor", "nand", "nor", "xnor",
// "invert".
enum class KindOfOperation : std::uint8_t {
  mux,
  add,
  subtract,
  multiply,
  and_,
  or_,
  xor_,
  nand,
  nor,
  xnor,
  invert,
};

// Written as "data" or "select".
enum class Role : std::uint8_t { data, select };

std::string_view kind_name(KindOfOperation kind);
std::string_view role_name(Role role);

// A type conversion wrapped around an operand or the whole value.
struct Conversion {
  std::string type_name;
  source::Span span;

  friend bool operator==(const Conversion&, const Conversion&) = default;

  // {"span", "type_name"}.
  json::Value to_value() const;
  // Called only for lists that are not empty.
  static json::Value list_to_value(const std::vector<Conversion>& conversions);
};

struct Operand {
  std::string signal;
  Role role = Role::data;
  std::uint64_t index = 0;
  source::Span span;
  std::vector<Conversion> conversions;  // outermost first

  friend bool operator==(const Operand&, const Operand&) = default;

  // "conversions" is left out when there are none.
  json::Value to_value() const;
};

struct Operation {
  KindOfOperation kind = KindOfOperation::mux;
  std::string output;
  std::vector<Operand> operands;
  source::Span span;
  std::vector<Conversion> conversions;  // outermost first

  friend bool operator==(const Operation&, const Operation&) = default;

  // "conversions" is left out when there are none.
  json::Value to_value() const;
};

}  // namespace hdl_engine::operations
