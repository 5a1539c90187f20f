// The declaration type edit payload: a new type text for one declaration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::declarations::edit {

// JSON: an object, or the array [module, declaration, type_text, dimensions] whose last
// element may be left off.
struct TypeEdit {
  source::Span module;       // the module that holds the declaration
  source::Span declaration;  // the declaration whose type changes
  std::string type_text;
  std::vector<std::string> dimensions;  // per-name dimension texts; absent: empty

  friend bool operator==(const TypeEdit&, const TypeEdit&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // Null gives none.
  static Result<std::optional<TypeEdit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<TypeEdit>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<TypeEdit>);

}  // namespace hdl_engine::declarations::edit
