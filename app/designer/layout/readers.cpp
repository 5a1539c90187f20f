// The state, route, endpoint and label readers of native state-machine drawings.
#include "app/designer/layout/readers.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/designer/attributes.hpp"
#include "app/designer/layout/native.hpp"

namespace hdl_app::designer::layout {

namespace presentation = hdl_engine::presentation;
using hdl_engine::Error;
using hdl_engine::Result;

namespace {

// Inclusive, and false for anything not finite.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// The three colour components are first brought to 8 bits each, then written as text, the form in
// which presentations hold colours.
std::string hex(const Rgb& rgb) { return shapes::hex_text(shapes::to_rgb8(rgb[0], rgb[1], rgb[2])); }

// The box's world width and height, when each lies between low and high.
std::optional<Point> world_size(const Request& request, const Bounds& b, double low, double high) {
  // Bounds run left, top, right, bottom, so these are width and height. One side out of range
  // rejects the whole box, as does a size that is not finite.
  const Point size{world_length(request, b[2] - b[0]), world_length(request, b[3] - b[1])};
  if (!within(size.first, low, high) || !within(size.second, low, high)) return std::nullopt;
  return size;
}

// The midpoint is taken in native units and then mapped: a box of 0, 0, 10, 20 passes (5, 10) to
// world_point.
Point centre(const Request& request, const Bounds& b) {
  return world_point(request, {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2});
}

}  // namespace

// Checks run from shape to bounds to size to attributes, and the first failure is returned. The
// attribute set then supplies the base record, and values measured on the element itself are laid
// over it.
Result<presentation::Presentation> state_presentation(const NativeElement& state, const Request& request) {
  static constexpr std::string_view ellipses[] = {"Circle", "Ellipse", "DoubleCircle", "TripleCircle",
                                                  "CircleInOctagon"};
  // A state without a shape name fails here too. Ellipses are required because endpoint_direction
  // treats the state's box as the frame of an ellipse.
  if (!state.shape || std::find(std::begin(ellipses), std::end(ellipses), *state.shape) == std::end(ellipses))
    return Error{"The native state shape is not a supported ellipse."};
  if (!state.bounds) return Error{"The native state has no valid bounds."};
  const Bounds& b = *state.bounds;
  const auto size = world_size(request, b, 16, 10000);
  if (!size) return Error{"Choose a scale that keeps native state dimensions between 16 and 10000 world units."};
  auto read = attributes::read_va_set(&state.shape_attributes, &state.text_attributes);
  if (!read) return Error{read.error()};
  presentation::Presentation out = std::move(read).value();
  // These three overrides apply only when the element has the value; otherwise whatever
  // read_va_set found stays in place.
  if (state.text_em) out.font_size = world_length(request, *state.text_em);
  if (state.fill) out.fill = hex(*state.fill);
  if (state.stroke) out.stroke = hex(*state.stroke);
  const Point at = centre(request, b);
  // x and y are the centre of the state, not its top left corner.
  out.x = at.first;
  out.y = at.second;
  out.width = size->first;
  out.height = size->second;
  return out;
}

// The stored point list is split in two: its first and last points become anchors on the states,
// and those between become world-space control points. An error in an endpoint, the label or the
// attributes rejects the whole route.
Result<presentation::Presentation> route_presentation(const NativeElement& route, const NativeElement& start,
                                                      const NativeElement& end, const Request& request) {
  // The two ends are stored besides at most 128 control points.
  if (route.shape != "Spline" || route.points.size() < 2 || route.points.size() > 130)
    return Error{"The native route is not a supported spline with two endpoints."};
  // The first point is tested against the start state and the last against the end state, so the
  // caller must pass the states in the route's own direction.
  auto from = endpoint_direction(route.points.front(), start);
  if (!from) return Error{from.error()};
  auto to = endpoint_direction(route.points.back(), end);
  if (!to) return Error{to.error()};
  std::optional<presentation::label::LabelPresentation> label;
  if (route.label) {
    // Text-only labels are not allowed on routes, so a label without a shape makes the route fail.
    auto read = label_presentation(*route.label, request, false);
    if (!read) return Error{read.error()};
    label = std::move(read).value();
  }
  std::vector<Point> points;
  // The size check above guarantees at least two points, so this subtraction cannot wrap around.
  points.reserve(route.points.size() - 2);
  // Both ends are skipped: five stored points give three control points, and two give none, which
  // is a valid route.
  for (std::size_t i = 1; i + 1 < route.points.size(); ++i) points.push_back(world_point(request, route.points[i]));
  auto read = attributes::read_va_set(&route.shape_attributes, &route.text_attributes);
  if (!read) return Error{read.error()};
  presentation::Presentation out = std::move(read).value();
  // A class default's line colour would colour every route alike; only the route's own counts.
  out.stroke = route.stroke ? std::optional<std::string>(hex(*route.stroke)) : std::nullopt;
  out.points = std::move(points);
  // The anchors are unit directions relative to each ellipse, so unlike the points they do not go
  // through world_point.
  out.anchors = std::array<Point, 2>{from.value(), to.value()};
  out.label = std::move(label);
  return out;
}

Result<Point> endpoint_direction(const Point& native, const NativeElement& state) {
  if (!state.bounds) return Error{"A route endpoint has no state bounds."};
  const Bounds& b = *state.bounds;
  // Offsets from the centre are divided by the half width and half height, which turns the ellipse
  // into a unit circle. For a box of 0, 0, 40, 20, the point (40.8, 10) gives u = 1.04 and v = 0;
  // it is accepted and returned as (1, 0). The point (42, 10) gives 1.1 and is refused.
  const double u = (native.first - (b[0] + b[2]) / 2) / ((b[2] - b[0]) / 2);
  const double v = (native.second - (b[1] + b[3]) / 2) / ((b[3] - b[1]) / 2);
  const double r = std::hypot(u, v);
  // A box with no width or height divides by zero above, and the infinite or NaN radius is caught
  // here. Past this check r is close to 1, so the division below is sound.
  if (!std::isfinite(r) || !(std::fabs(r - 1) <= 0.05))
    return Error{"A native route endpoint does not attach to its state boundary."};
  return Point{u / r, v / r};
}

Result<presentation::label::LabelPresentation> label_presentation(const labels::NativeLabel& label,
                                                                  const Request& request, bool text_only_allowed) {
  const bool text_only = !label.shape;
  // Without a shape the caller's permission decides; with one, only a rectangle passes.
  if (text_only ? !text_only_allowed : *label.shape != "Rectangle")
    return Error{"The native label is not a supported rectangle or text-only label."};
  if (!label.bounds) return Error{"The native label has no valid bounds."};
  const Bounds& b = *label.bounds;
  // The lower limit is 1 here, not the 16 used for states, since labels can be much smaller.
  const auto size = world_size(request, b, 1, 10000);
  if (!size) return Error{"Choose a scale that keeps labels between 1 and 10000 world units."};
  auto box = attributes::read_va_set(&label.shape_attributes, &label.text_attributes);
  if (!box) return Error{box.error()};
  // The leader line has its own attribute set, read separately so that its stroke and hidden flag
  // do not mix with those of the box.
  auto leader = attributes::read_va_set(&label.leader_attributes, nullptr);
  if (!leader) return Error{leader.error()};
  auto auto_size = attributes::flag(label.properties, "autoResize");
  if (!auto_size) return Error{auto_size.error()};
  const presentation::Presentation& s = box.value();
  const presentation::Presentation& l = leader.value();
  presentation::label::LabelPresentation out;
  const Point at = centre(request, b);
  out.x = at.first;
  out.y = at.second;
  out.width = size->first;
  out.height = size->second;
  out.auto_size = auto_size.value();
  // Set for every label, whatever the drawing holds, even though a position is filled in as well.
  out.auto_place = true;
  out.fill = s.fill;
  out.background = s.background;
  out.fill_style = s.fill_style;
  out.transparent = s.transparent;
  // A text-only label has no box to draw, so its box is hidden whatever the attributes say.
  out.box_hidden = text_only ? std::optional<bool>(true) : s.hidden;
  out.text_hidden = s.text_hidden;
  out.stroke = s.stroke;
  out.stroke_width = s.stroke_width;
  out.stroke_style = s.stroke_style;
  out.text_color = s.text_color;
  out.font_family = s.font_family;
  // Native point sizes have no fixed drawing-unit size; only a measured size is used.
  if (label.text_em) out.font_size = world_length(request, *label.text_em);
  out.font_scale = s.font_scale;
  out.bold = s.bold;
  out.italic = s.italic;
  out.leader_hidden = l.hidden;
  out.leader_stroke = l.stroke;
  out.leader_width = l.stroke_width;
  out.leader_style = l.stroke_style;
  return out;
}

}  // namespace hdl_app::designer::layout
