// Byte ranges into a document's current text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::source {

// UTF-8 byte offsets, end exclusive. The type enforces no order between them.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const Span&, const Span&) = default;

  // JSON: {"start": n, "end": n} or [start, end].
  static int field_index(std::string_view key);  // -1: not a field
  static Result<Span> from_json(json::Reader& reader);
  static Result<Span> from_content(const json::Value& content);
  static Result<Span> from_value(const json::Value& value);
  static Result<std::optional<Span>> optional_from_value(const json::Value& value);
  json::Value to_value() const;
  // An array of {start, end} objects.
  static json::Value list_to_value(const std::vector<Span>& spans);
};

const json::RecordDesc& json_record(json::Tag<Span>);

}  // namespace hdl_engine::source
