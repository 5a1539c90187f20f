// The appearance edit payloads: one diagram object's presentation, and a module's symbol.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::presentation {

// JSON: an object, or an array in declaration order whose last two elements may be left off.
struct PresentationEdit {
  bool transition = false;  // the object is a state-machine transition
  std::string graphic;      // key of the diagram view that holds the object
  source::Span graphic_span;  // the HDL object that owns the view
  std::string node;           // the object's name as the view shows it
  source::Span node_span;     // the HDL object the diagram object stands for
  std::string id;             // identity of the object's metadata record, existing or new
  Presentation presentation;  // fields to set; absent: none
  std::vector<std::string> clear;  // names of fields to remove; absent: none

  friend bool operator==(const PresentationEdit&, const PresentationEdit&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<PresentationEdit> from_json(json::Reader& reader);
  static Result<PresentationEdit> from_value(const json::Value& value);
  // Null gives none; an empty array is an empty list.
  static Result<std::optional<PresentationEdit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<PresentationEdit>> optional_from_value(const json::Value& value);
  static Result<std::optional<std::vector<PresentationEdit>>> optional_list_from_json(
      json::Reader& reader);
  static Result<std::optional<std::vector<PresentationEdit>>> optional_list_from_value(
      const json::Value& value);
};

// JSON: an object, or the array [module_span, id, presentation, clear] whose last two
// elements may be left off.
struct ModulePresentationEdit {
  source::Span module_span;
  std::string id;  // identity of the module-symbol metadata record, existing or new
  Presentation presentation;
  std::vector<std::string> clear;

  friend bool operator==(const ModulePresentationEdit&, const ModulePresentationEdit&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // Null gives none.
  static Result<std::optional<ModulePresentationEdit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<ModulePresentationEdit>> optional_from_value(
      const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<PresentationEdit>);
const json::RecordDesc& json_record(json::Tag<ModulePresentationEdit>);

}  // namespace hdl_engine::presentation
