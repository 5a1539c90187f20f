// The instance edit payload: set a parameter, connect a port, or insert a new instance.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/instances/definition.hpp"
#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::instances::edit {

// JSON: an object tagged by "action" (the tag may stand anywhere), or an array with the
// tag first and the variant's fields after it in declaration order.
// The variants' scalars have no member initializers: inside the enclosing class those
// would hide the variants' default constructors from the union. Value-initialize them.
struct Edit {
  struct Parameter {
    source::Span span;  // the instance
    std::string name;   // the parameter
    std::optional<std::string> value;  // none: back to the parameter's default
    std::optional<Definition> expected_definition;  // the module definition the client saw

    friend bool operator==(const Parameter&, const Parameter&) = default;
  };
  struct Connect {
    source::Span span;
    std::string name;  // the port
    std::string value;
    std::optional<Definition> expected_definition;

    friend bool operator==(const Connect&, const Connect&) = default;
  };
  struct Insert {
    std::string document;  // the document that holds the unit to place
    std::string unit;
    source::Span scope;                // the containing module
    std::optional<std::string> block;  // none: directly in the module
    std::string id;                    // diagram identity of the new instance
    double x;
    double y;

    friend bool operator==(const Insert&, const Insert&) = default;
  };

  std::variant<Parameter, Connect, Insert> value;

  Edit() = default;
  Edit(Parameter v) : value(std::move(v)) {}
  Edit(Connect v) : value(std::move(v)) {}
  Edit(Insert v) : value(std::move(v)) {}

  friend bool operator==(const Edit&, const Edit&) = default;

  // The variant an "action" text names, or the unknown-variant message.
  static Result<std::size_t> field_index(std::string_view action);
  // The key matchers: Parameter and Connect share one; -1 skips the key.
  static int binding_field_index(std::string_view key);
  static int insert_field_index(std::string_view key);
  // Null gives none.
  static Result<std::optional<Edit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<Edit>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Edit::Parameter>);
const json::RecordDesc& json_record(json::Tag<Edit::Connect>);
const json::RecordDesc& json_record(json::Tag<Edit::Insert>);
const json::TaggedDesc& json_tagged(json::Tag<Edit>);

}  // namespace hdl_engine::instances::edit
