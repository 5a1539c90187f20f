// The check of a shape tree: nesting, budget, rotation, coordinates, vertex counts, parts.
#include <cmath>

#include "engine/presentation/shape/shape.hpp"
#include "engine/presentation/text_checks.hpp"

namespace hdl_engine::presentation::shape {
namespace {

// Walks a shape tree depth first and returns the message of the first broken rule, or nothing when
// the whole tree passes. Every visited shape is charged to one budget passed by reference, then
// its rotation, points, vertex minimum and knots are checked before its parts. Only the minimum
// counts depend on the kind, so stray points on a rectangle must still be normalized.
constexpr std::uint32_t kMaxDepth = 8;
constexpr std::size_t kMaxPoints = 512;

// Both ends are included, so points on the edge of the box pass, while NaN and infinities fail.
bool normalized(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }
bool normalized(const Point& p) { return normalized(p.first) && normalized(p.second); }

// An absent color passes, since fill and stroke are optional.
bool part_color(const std::optional<std::string>& color) {
  return !color || *color == "none" || is_hex_color(*color);
}

// Handles must stay inside the box just like the points they belong to.
std::optional<std::string_view> check_knots(const std::vector<ShapeKnot>& knots) {
  static constexpr std::string_view kMessage =
      "Outline points and curve handles must be finite normalized coordinates, with at most 512 "
      "points.";
  if (knots.size() > kMaxPoints) return kMessage;
  for (const ShapeKnot& knot : knots) {
    if (!normalized(knot.point)) return kMessage;
    if (knot.incoming && !normalized(*knot.incoming)) return kMessage;
    if (knot.outgoing && !normalized(*knot.outgoing)) return kMessage;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> Shape::validate_part(std::uint32_t depth,
                                                     std::uint32_t& budget) const {
  // The root has depth 0, so depths 0 to 8 pass, which is the root plus eight levels. Testing the
  // budget before the decrement keeps the unsigned value from wrapping: starting at 256, the 256th
  // shape brings it to 0 and the 257th is refused.
  if (depth > kMaxDepth || budget == 0)
    return "A symbol may contain at most 256 shapes and eight nesting levels.";
  --budget;
  if (!std::isfinite(rotation) || std::fabs(rotation) > 360.0)
    return "Shape rotation must be between -360 and 360 degrees.";
  // The length comes before the elements, so a huge list costs nothing to refuse.
  bool points_ok = points.size() <= kMaxPoints;
  for (std::size_t i = 0; points_ok && i < points.size(); ++i) points_ok = normalized(points[i]);
  if (!points_ok) return "Custom shapes need at most 512 finite, normalized points.";
  switch (kind) {
    case ShapeKind::arc:
    case ShapeKind::polyline:
      if (points.size() < 2) return "A polyline needs at least two vertices.";
      break;
    case ShapeKind::polygon:
      if (points.size() < 3) return "A polygon needs at least three vertices.";
      break;
    case ShapeKind::path:
      // An absent flag counts as closed, so two knots pass only when closed is explicitly false.
      if (knots.size() < (closed.value_or(true) ? 3u : 2u))
        return "An outline needs three closed or two open points.";
      break;
    case ShapeKind::composite:
      if (parts.empty()) return "A composite symbol needs at least one shape.";
      break;
    default: break;
  }
  if (auto fault = check_knots(knots)) return fault;
  // Parts are checked whatever the kind: a part's subtree passes whole before the next.
  for (const ShapePart& part : parts) {
    const auto& [x0, y0, x1, y1] = part.bounds;
    // Equal edges are allowed, so a part may have zero width or height.
    if (!normalized(x0) || !normalized(y0) || !normalized(x1) || !normalized(y1) || x0 > x1 ||
        y0 > y1)
      return "Symbol part bounds must be ordered normalized coordinates.";
    if (part.stroke_width &&
        !(std::isfinite(*part.stroke_width) && *part.stroke_width >= 0.0 && *part.stroke_width <= 20.0))
      return "Symbol line width must be between 0 and 20.";
    if (!part_color(part.fill) || !part_color(part.stroke))
      return "Symbol colors must be six-digit hexadecimal colors or none.";
    // The budget is shared with all siblings and their subtrees, while the depth grows only along
    // this branch.
    if (auto fault = part.shape.validate_part(depth + 1, budget)) return fault;
  }
  return std::nullopt;
}

}  // namespace hdl_engine::presentation::shape
