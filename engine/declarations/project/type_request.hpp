// The request for a project-wide change of a declaration's type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/result.hpp"
#include "engine/transactions/project_version.hpp"

namespace hdl_engine::declarations::project {

struct TypeRequest {
  transactions::ProjectVersion expected;  // the version the client saw
  // UTF-8 offset, in the request's document, of the declaration or reference to change.
  std::uint64_t byte_offset = 0;
  std::string type_text;
  std::optional<std::vector<std::string>> dimensions;  // the new dimension texts, when given

  friend bool operator==(const TypeRequest&, const TypeRequest&) = default;

  static int field_index(std::string_view key);  // -1: not a field
  static Result<std::optional<TypeRequest>> optional_from_json(json::Reader& reader);
  static Result<std::optional<TypeRequest>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<TypeRequest>);

}  // namespace hdl_engine::declarations::project
