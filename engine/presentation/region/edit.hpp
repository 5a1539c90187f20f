// The region edit payload: a region's name and the form of its annotation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation::region {

// Who chose a region name. JSON: the name as a string, or {"name": null}.
enum class NameSource : std::uint8_t { user, ai };
// The annotation's form in the source: compact on one line, or wrapping the region.
enum class AnnotationForm : std::uint8_t { line, range };

// The variant a name text names, or the unknown-variant message.
Result<NameSource> name_source_from_name(std::string_view name);
Result<AnnotationForm> annotation_form_from_name(std::string_view name);
Result<NameSource> name_source_from_json(json::Reader& reader);

// JSON: an object, or an array in declaration order of at least its first five values.
struct Edit {
  source::Span span;  // the region the edit addresses
  std::optional<std::string> name;
  NameSource name_source = NameSource::user;
  std::optional<AnnotationForm> annotation;  // none: the form stays as it is
  // The name the caller saw, so that a name changed since is not overwritten.
  std::optional<std::string> expected_name;
  bool clear_name = false;  // back to the automatic name
  bool explicit_ = false;   // JSON key "explicit": the user asked for this naming

  friend bool operator==(const Edit&, const Edit&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // Null gives none; an empty array is an empty list.
  static Result<std::optional<std::vector<Edit>>> optional_list_from_json(json::Reader& reader);
  static Result<std::optional<std::vector<Edit>>> optional_list_from_value(
      const json::Value& value);
};

const json::EnumDesc& json_enum(json::Tag<NameSource>);
const json::EnumDesc& json_enum(json::Tag<AnnotationForm>);
const json::RecordDesc& json_record(json::Tag<Edit>);

}  // namespace hdl_engine::presentation::region
