// The editor action payload: rename a name, or declare a missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"
#include "engine/transactions/project_version.hpp"

namespace hdl_engine::editor_assistance {

// The identifier a rename started from, as the client saw it.
struct Previous {
  source::Span span;
  std::string text;

  friend bool operator==(const Previous&, const Previous&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<Previous> from_content(const json::Value& content);
};

// JSON: an object tagged by "kind" (the tag may stand anywhere), or an array with the
// tag first and the variant's fields after it in declaration order.
// The variants' scalars have no member initializers: inside the enclosing class those
// would hide the variants' default constructors from the union. Value-initialize them.
struct Action {
  struct Rename {
    transactions::ProjectVersion expected;  // the version the action was planned against
    std::uint64_t offset;  // UTF-8 byte offset of the name in the request's document
    std::string name;      // the new name
    bool design;           // true: across the whole design; false: this document only
    std::optional<Previous> previous;

    friend bool operator==(const Rename&, const Rename&) = default;
    static int field_index(std::string_view key);  // -1: skipped
  };
  struct Declare {
    transactions::ProjectVersion expected;
    source::Span span;  // the range the declaration is for
    std::string name;
    std::string type_text;

    friend bool operator==(const Declare&, const Declare&) = default;
    static int field_index(std::string_view key);
  };

  std::variant<Rename, Declare> value;

  Action() = default;
  Action(Rename v) : value(std::move(v)) {}
  Action(Declare v) : value(std::move(v)) {}

  friend bool operator==(const Action&, const Action&) = default;

  // The variant a "kind" text names, or the unknown-variant message.
  static Result<std::size_t> field_index(std::string_view kind);
  // Null gives none.
  static Result<std::optional<Action>> optional_from_json(json::Reader& reader);
  static Result<std::optional<Action>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Previous>);
const json::RecordDesc& json_record(json::Tag<Action::Rename>);
const json::RecordDesc& json_record(json::Tag<Action::Declare>);
const json::TaggedDesc& json_tagged(json::Tag<Action>);

}  // namespace hdl_engine::editor_assistance
