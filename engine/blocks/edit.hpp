// The block edit payload: create, regroup, rename or ungroup an HDL block.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::blocks::edit {

// JSON: an object tagged by "action" (the tag may stand anywhere), or an array with the
// tag first and the variant's fields after it in declaration order.
struct Edit {
  // Group the selected range into a new block.
  struct Create {
    std::string id;  // identity of the new block
    std::string name;
    source::Span span;
    std::optional<std::string> parent;  // none: at the top of its module

    friend bool operator==(const Create&, const Create&) = default;
    static int field_index(std::string_view key);  // -1: skipped
  };
  // Group existing blocks, in the order given, under a new block.
  struct Regroup {
    std::string id;
    std::string name;
    std::vector<source::Span> spans;
    std::optional<std::string> parent;

    friend bool operator==(const Regroup&, const Regroup&) = default;
    static int field_index(std::string_view key);
  };
  struct Rename {
    std::string id;  // the existing block
    std::string name;
    source::Span span;

    friend bool operator==(const Rename&, const Rename&) = default;
    static int field_index(std::string_view key);
  };
  struct Ungroup {
    std::string id;
    source::Span span;

    friend bool operator==(const Ungroup&, const Ungroup&) = default;
    static int field_index(std::string_view key);
  };

  std::variant<Create, Regroup, Rename, Ungroup> value;

  Edit() = default;
  Edit(Create v) : value(std::move(v)) {}
  Edit(Regroup v) : value(std::move(v)) {}
  Edit(Rename v) : value(std::move(v)) {}
  Edit(Ungroup v) : value(std::move(v)) {}

  friend bool operator==(const Edit&, const Edit&) = default;

  // The variant an "action" text names, or the unknown-variant message.
  static Result<std::size_t> field_index(std::string_view action);
  // Null gives none.
  static Result<std::optional<Edit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<Edit>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Edit::Create>);
const json::RecordDesc& json_record(json::Tag<Edit::Regroup>);
const json::RecordDesc& json_record(json::Tag<Edit::Rename>);
const json::RecordDesc& json_record(json::Tag<Edit::Ungroup>);
const json::TaggedDesc& json_tagged(json::Tag<Edit>);

}  // namespace hdl_engine::blocks::edit
