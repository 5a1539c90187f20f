// The bundle layout edit payload: one bundle's appearance in one diagram view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bundles::layout {

// JSON: an object, or an array in declaration order whose last two elements may be left off.
struct LayoutEdit {
  source::Span scope;        // the HDL scope that owns the bundle
  std::string scope_id;      // identity for the scope's metadata record when one is created
  std::string graphic;       // key of the diagram view the layout belongs to
  source::Span graphic_span;  // the HDL object that owns that view
  std::string bundle;
  hdl_engine::presentation::Presentation presentation;  // fields to set; absent: none
  std::vector<std::string> clear;            // names of fields to remove; absent: none

  friend bool operator==(const LayoutEdit&, const LayoutEdit&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // Null gives none; an empty array is an empty list.
  static Result<std::optional<std::vector<LayoutEdit>>> optional_list_from_json(json::Reader& reader);
  static Result<std::optional<std::vector<LayoutEdit>>> optional_list_from_value(
      const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<LayoutEdit>);

}  // namespace hdl_engine::bundles::layout
