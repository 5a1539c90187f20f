// The label box of a state-machine transition: position, size, box, text and leader look.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation {
class Sink;
}

namespace hdl_engine::presentation::label {

// The 25 field names in declaration order: the keys of the text writer and the names
// that flattened annotation layouts and clear paths accept.
inline constexpr std::string_view kFieldNames[] = {
    "x",           "y",            "width",      "height",      "auto_size",     "auto_place",
    "fill",        "background",   "fill_style", "transparent", "box_hidden",    "text_hidden",
    "stroke",      "stroke_width", "stroke_style", "text_color", "font_family",  "font_size",
    "font_scale",  "bold",         "italic",     "leader_hidden", "leader_stroke", "leader_width",
    "leader_style",
};

struct LabelPresentation {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<bool> auto_size;   // false: the box keeps its size and the text fits in
  std::optional<bool> auto_place;  // true: placed automatically
  std::optional<std::string> fill;
  std::optional<std::string> background;
  std::optional<std::uint8_t> fill_style;
  std::optional<bool> transparent;
  std::optional<bool> box_hidden;
  std::optional<bool> text_hidden;
  std::optional<std::string> stroke;
  std::optional<double> stroke_width;
  std::optional<std::string> stroke_style;
  std::optional<std::string> text_color;
  std::optional<std::string> font_family;
  std::optional<double> font_size;
  std::optional<double> font_scale;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> leader_hidden;
  std::optional<std::string> leader_stroke;
  std::optional<double> leader_width;
  std::optional<std::string> leader_style;

  friend bool operator==(const LabelPresentation&, const LabelPresentation&) = default;

  // The label fields among entries set aside from a layout object (buffered content:
  // input order, a repeated name kept and refused); other keys are dropped.
  static Result<LabelPresentation> from_flattened(const json::Value& entries);

  // The first failing check's message, or nothing.
  std::optional<std::string_view> validate() const;

  // Writes the present fields, in declaration order in text, without braces.
  void emit_fields(Sink& out) const;
  void emit(Sink& out) const;
};

const json::RecordDesc& json_record(json::Tag<LabelPresentation>);

// Merges edited label fields into a stored label object: moving an automatically placed
// label (x or y without auto_place) pins it.
void merge_fields(json::Value& target, const json::Value& fields);

// Removes one field; clearing the last of x and y also returns the label to automatic placement.
void clear_field(json::Value& target, std::string_view name);

}  // namespace hdl_engine::presentation::label
