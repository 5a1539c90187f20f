// Reading and checking the layouts a bundle stores per diagram view.
#include <cmath>

#include "engine/bundles/layout.hpp"
#include "engine/json/value.hpp"
#include "engine/presentation/text_checks.hpp"

namespace hdl_engine::bundles::layout {
namespace {

// Reads the layouts stored for one bundle and checks them, first against the general appearance
// rules and then against the narrower ones for bundles. views finds the bundle's element, parses
// its map and passes each layout to validate, which also serves the layout edits. A single bad
// key, layout or route rejects the whole map.
constexpr std::string_view kForeignFields =
    "A bundle view contains block or FSM-only appearance fields.";
constexpr std::string_view kWhole =
    "Bundle positions and wire waypoints must use integer coordinates.";
constexpr std::size_t kMaxViewKey = 256;

// The finite test is needed because infinity equals its own floor and would otherwise pass.
bool whole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// The "views" of the record's first bundle element with this id; null when there is none.
const json::Value* stored_views(const json::Value& record, std::string_view id) {
  const json::Value* list = record.is_object() ? record.find("bundles") : nullptr;
  if (!list || !list->is_array()) return nullptr;
  for (const json::Value& element : list->elements()) {
    if (!element.is_object()) continue;
    const json::Value* element_id = element.find("id");
    if (!element_id || !element_id->is_string() || element_id->as_string() != id) continue;
    // The first element with the id decides, even when it has no "views"; a later duplicate is not
    // looked at.
    return element.find("views");
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> validate(const presentation::Presentation& layout) {
  if (auto fault = layout.validate()) return fault;
  if (layout.pin_marks || layout.contacts || layout.shape || layout.anchors || layout.label ||
      layout.submachine || layout.points || layout.endpoint_locks)
    return kForeignFields;
  // Only positions and route points must be whole: x = 12.0 passes and 12.5 fails, while a
  // fractional width is not refused here.
  if ((layout.x && !whole(*layout.x)) || (layout.y && !whole(*layout.y))) return kWhole;
  if (layout.routes)
    for (const auto& [key, route] : *layout.routes)
      for (const auto& [x, y] : route.points)
        if (!whole(x) || !whole(y)) return kWhole;
  return std::nullopt;
}

bool valid_view_key(std::string_view key) {
  return key.size() <= kMaxViewKey && !presentation::is_blank(key) &&
         !presentation::has_control(key);
}

Result<presentation::PresentationMap> views(const json::Value& record, std::string_view id) {
  const json::Value* stored = stored_views(record, id);
  // No stored layouts is a normal state and gives an empty map, not an error.
  if (!stored) return presentation::PresentationMap{};
  auto read = presentation::views_from_value(*stored);
  if (!read.ok()) return Error{"Bundle layout needs a map of diagram views."};
  const std::string signal = "bundle:" + std::string(id);
  for (const auto& [key, layout] : read.value()) {
    if (!valid_view_key(key)) return Error{"A bundle layout needs a valid diagram view name."};
    if (auto fault = validate(layout)) return Error{std::string(*fault)};
    if (layout.routes)
      for (const auto& [route_key, route] : *layout.routes)
        if (route.signal != signal)
          return Error{"A bundle route must retain its owning bundle identity."};
  }
  return std::move(read).value();
}

}  // namespace hdl_engine::bundles::layout
