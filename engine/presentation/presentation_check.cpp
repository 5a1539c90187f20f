// The record-wide rules of an appearance record, run in a fixed order; the first failure wins.
#include <cmath>

#include "engine/presentation/presentation.hpp"
#include "engine/presentation/text_checks.hpp"

namespace hdl_engine::presentation {
namespace {

using Fault = std::optional<std::string_view>;

// The limit counts bytes, not characters: a name of 200 two-byte UTF-8 characters takes 400 bytes
// and is refused.
constexpr std::size_t kMaxIdentityBytes = 256;

// An empty text fails, and a text of exactly max bytes passes.
bool sized(std::string_view text, std::size_t max) { return !text.empty() && text.size() <= max; }
bool identity(std::string_view text) { return sized(text, kMaxIdentityBytes); }
// An absent number passes, as it does in the optional form of within, because absence only means
// the default applies.
bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }
// Both ends belong to the range, so 16 and 10000 are valid widths.
bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool within(const std::optional<double>& v, double lo, double hi) { return !v || within(*v, lo, hi); }

// The program needs 1 to 4096 bytes. There may be up to 64 arguments of up to 4096 bytes each, and
// an argument, unlike the program, may be empty.
Fault check_behavior_model(const BehaviorModel& model) {
  constexpr std::size_t kMaxBytes = 4096;
  bool ok = sized(model.program, kMaxBytes) && model.args.size() <= 64;
  for (std::size_t i = 0; ok && i < model.args.size(); ++i) ok = model.args[i].size() <= kMaxBytes;
  // The messages in this file are string literals, so the returned view stays valid after the
  // record is gone. A message assembled in a local string would dangle.
  if (!ok) return "Behavior model configuration exceeds its supported limits.";
  return std::nullopt;
}

// The count and all keys are checked before any group's content, so an overlong key in the last
// group is reported ahead of bad geometry in the first.
Fault check_groups(const FsmGroupLayout::Map& groups) {
  bool ok = groups.size() <= 128;
  for (auto it = groups.begin(); ok && it != groups.end(); ++it) ok = identity(it->first);
  if (!ok) return "Composite FSM group identities exceed their supported limits.";
  for (const auto& [key, group] : groups) {
    // A group needs a name, at least one member and a finite position, which may be negative;
    // width and height must lie within 16 to 10000.
    bool valid = identity(group.name) && !group.members.empty();
    for (std::size_t i = 0; valid && i < group.members.size(); ++i) valid = identity(group.members[i]);
    valid = valid && std::isfinite(group.x) && std::isfinite(group.y) &&
            within(group.width, 16.0, 10000.0) && within(group.height, 16.0, 10000.0);
    if (!valid) return "Composite FSM group geometry or identity is invalid.";
  }
  return std::nullopt;
}

bool keys_are_identities(const PresentationMap& map) {
  for (const auto& entry : map)
    if (!identity(entry.first)) return false;
  return true;
}

// Takes part in a recursion: each node and edge of a child view is a full Presentation, whose
// validate() may come back here for its own fsm_children. The recursion goes as deep as the data
// is nested.
Fault check_children(const FsmChildView::Map& children) {
  constexpr std::size_t kMaxViewEntries = 4096;
  bool ok = children.size() <= 128;
  for (auto it = children.begin(); ok && it != children.end(); ++it) ok = identity(it->first);
  if (!ok) return "Nested FSM view identities exceed their supported limits.";
  for (const auto& [key, child] : children) {
    bool valid = identity(child.machine_uid) && identity(child.name) && identity(child.state) &&
                 child.nodes.size() <= kMaxViewEntries && child.edges.size() <= kMaxViewEntries &&
                 keys_are_identities(child.nodes) && keys_are_identities(child.edges);
    if (!valid) return "Nested FSM view identities or sizes are invalid.";
    // Runs only once the child's own identities and sizes have passed. The message of the nested
    // record is passed on unchanged, without saying which child or entry it came from.
    for (const PresentationMap* map : {&child.nodes, &child.edges})
      for (const auto& entry : *map)
        if (auto fault = entry.second.validate()) return fault;
    if (child.annotation_layouts)
      if (auto fault = annotation_layout::validate(*child.annotation_layouts)) return fault;
  }
  return std::nullopt;
}

// The length may differ from 1 by at most 0.000001. (0.6, 0.8) passes, while (0.707, 0.707) has
// length 0.99985 and fails, so rounded directions need about seven decimals. (0, 0) fails too.
Fault check_anchors(const std::array<Point, 2>& anchors) {
  for (const Point& a : anchors) {
    bool unit = std::isfinite(a.first) && std::isfinite(a.second) &&
                std::fabs(std::hypot(a.first, a.second) - 1.0) <= 0.000001;
    if (!unit) return "Transition anchors must be finite unit directions.";
  }
  return std::nullopt;
}

// An empty route passes; only the count and the finiteness of the coordinates matter.
Fault check_points(const std::vector<Point>& points) {
  bool ok = points.size() <= 128;
  for (std::size_t i = 0; ok && i < points.size(); ++i)
    ok = std::isfinite(points[i].first) && std::isfinite(points[i].second);
  if (!ok) return "A transition may contain at most 128 finite route points.";
  return std::nullopt;
}

bool color(const std::optional<std::string>& c) { return !c || is_hex_color(*c); }

}  // namespace

// The order of the checks decides which message a record with several faults gets, so moving a
// check changes what callers see. Absent fields are skipped, and an empty record passes.
std::optional<std::string_view> Presentation::validate() const {
  if (behavior_model)
    if (auto fault = check_behavior_model(*behavior_model)) return fault;
  if (fsm_groups)
    if (auto fault = check_groups(*fsm_groups)) return fault;
  if (fsm_children)
    if (auto fault = check_children(*fsm_children)) return fault;
  if (annotation_layouts)
    if (auto fault = annotation_layout::validate(*annotation_layouts)) return fault;
  if (net_style && *net_style != "routed" && *net_style != "local")
    return "Choose routed or local signal connections.";
  if (pin_marks)
    if (auto fault = pin::validate(*pin_marks)) return fault;
  if (contacts)
    if (auto fault = contact::validate(*contacts)) return fault;
  if (routes)
    if (auto fault = wire::validate(*routes)) return fault;
  if (shape) {
    // Each record starts with a full budget of its own, including the records nested in child
    // views.
    std::uint32_t budget = shape::kShapeBudget;
    if (auto fault = shape->validate_part(0, budget)) return fault;
  }
  if (label)
    if (auto fault = label->validate()) return fault;
  if (anchors)
    if (auto fault = check_anchors(*anchors)) return fault;
  if (points)
    if (auto fault = check_points(*points)) return fault;
  // This must come before the range test, or an infinite width would be reported as out of range.
  // For x and y it is the only rule.
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height))
    return "Diagram dimensions must be finite numbers.";
  if (!within(width, 16.0, 10000.0) || !within(height, 16.0, 10000.0))
    return "Diagram object dimensions must be between 16 and 10000.";
  // The limits themselves are allowed, so a stroke width of 0 passes, and so do font scales of
  // 0.25 and 4.
  if (!within(font_size, 1.0, 10000.0) || !within(font_scale, 0.25, 4.0) ||
      !within(stroke_width, 0.0, 20.0))
    return "State font and border sizes are outside their supported range.";
  if (font_family && (!sized(*font_family, 120) || has_control(*font_family)))
    return "Choose a nonempty font family of at most 120 bytes.";
  if (stroke_style && *stroke_style != "solid" && *stroke_style != "dashed" &&
      *stroke_style != "dotted" && *stroke_style != "dash-dot" && *stroke_style != "dash-dot-dot")
    return "Choose a solid, dashed or dotted border.";
  if (submachine && !identity(*submachine)) return "A child machine needs an HDL state variable.";
  // The field is unsigned, so only the upper end needs a test: 0 to 9 pass.
  if (fill_style && *fill_style > 9) return "Unknown diagram fill pattern.";
  if (!color(fill) || !color(stroke) || !color(text_color) || !color(background))
    return "Diagram colors must use six-digit hexadecimal notation.";
  return std::nullopt;
}

}  // namespace hdl_engine::presentation
