// The custom outline of a diagram object's symbol: kinds, knots, composite parts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::presentation {
class Sink;
}

namespace hdl_engine::presentation::shape {

// Nineteen built-in outlines, three drawn through points, a path through knots and a
// composite of parts. The JSON names are lower case with hyphens.
enum class ShapeKind : std::uint8_t {
  rectangle,
  rounded_rectangle,
  double_rectangle,
  mux,
  alu,
  and_gate,
  or_gate,
  xor_gate,
  nand_gate,
  nor_gate,
  xnor_gate,
  buffer,
  inverter,
  ellipse,
  diamond,
  triangle,
  pentagon,
  octagon,
  ground,
  arc,
  polygon,
  polyline,
  path,
  composite,
};

std::string_view kind_name(ShapeKind kind);
const json::EnumDesc& json_enum(json::Tag<ShapeKind>);

// Every coordinate of a shape is normalized to the box that holds it: 0 to 1 from the
// left (top) edge to the right (bottom) edge.
using Point = std::pair<double, double>;

// One point of a path with its optional curve handles.
struct ShapeKnot {
  Point point{};
  std::optional<Point> incoming;
  std::optional<Point> outgoing;

  friend bool operator==(const ShapeKnot&, const ShapeKnot&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  // The value of a shape's "knots": an array of knot objects or knot arrays.
  static Result<std::vector<ShapeKnot>> list_from_value(const json::Value& value);
  void emit(Sink& out) const;
};

struct ShapePart;

struct Shape {
  ShapeKind kind = ShapeKind::rectangle;
  double rotation = 0.0;  // degrees, clockwise on screen
  bool mirror_x = false;
  bool mirror_y = false;
  std::vector<Point> points;      // polygon, polyline, arc
  std::vector<ShapeKnot> knots;   // path
  std::optional<bool> closed;     // absent counts as closed
  std::vector<ShapePart> parts;   // composite

  friend bool operator==(const Shape&, const Shape&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<Shape> from_json(json::Reader& reader);
  static Result<Shape> from_value(const json::Value& value);
  static Result<Shape> from_content(const json::Value& content);

  // The first failed check's message, or nothing. Outside callers pass depth 0 and a
  // fresh budget of kShapeBudget; the shapes of parts are checked one level deeper
  // against the same budget.
  std::optional<std::string_view> validate_part(std::uint32_t depth, std::uint32_t& budget) const;

  // Compact text in declaration order; a value tree with keys ascending.
  void write_json(json::TextWriter& writer) const;
  json::Value to_value() const;
  void emit(Sink& out) const;
};

inline constexpr std::uint32_t kShapeBudget = 256;

// One member of a composite: its box inside the composite's box and its own shape.
struct ShapePart {
  std::array<double, 4> bounds{};  // x0, y0, x1, y1
  Shape shape;
  std::optional<std::string> fill;    // "#rrggbb" or "none"
  std::optional<std::string> stroke;  // same forms
  std::optional<double> stroke_width;

  friend bool operator==(const ShapePart&, const ShapePart&) = default;

  void emit(Sink& out) const;
};

const json::RecordDesc& json_record(json::Tag<ShapeKnot>);
const json::RecordDesc& json_record(json::Tag<Shape>);
const json::RecordDesc& json_record(json::Tag<ShapePart>);

}  // namespace hdl_engine::presentation::shape
