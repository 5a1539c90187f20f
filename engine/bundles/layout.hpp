// Bundle layouts: the edit payload for one bundle's appearance in one diagram view, and the
// reading and checking of the layouts a bundle stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/text/result.hpp"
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

// What a bundle's layout must satisfy beyond the appearance rules: no field of blocks or
// state machines, and whole-number positions and route points. The first failure's text.
std::optional<std::string_view> validate(const hdl_engine::presentation::Presentation& layout);

// Whether a text may key a stored view: not blank, at most 256 bytes, no control character.
bool valid_view_key(std::string_view key);

// The layouts the bundle `id` stores in a metadata record's "bundles" (its first element of
// that id), by view key; none when the element has no "views". Every key, layout and route
// checked, in key order; the first failure's text.
Result<hdl_engine::presentation::PresentationMap> views(const json::Value& record,
                                                        std::string_view id);

}  // namespace hdl_engine::bundles::layout
