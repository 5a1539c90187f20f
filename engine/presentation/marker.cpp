// Value trees of presentation markers.
#include "engine/presentation/marker.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::presentation {

// Builds the value tree of a marker, with both spans nested as values of their own; the keys are
// set in alphabetical order, not in the order of the struct's members.
json::Value PresentationMarker::to_value() const {
  json::Value v = json::Value::object(6);
  v.set("begin", begin);
  v.set("display_span", display_span.to_value());
  v.set("id", id);
  v.set("kind", kind);
  v.set("label", label);
  v.set("span", span.to_value());
  return v;
}

json::Value PresentationMarker::list_to_value(const std::vector<PresentationMarker>& markers) {
  return json::records_to_value(markers);
}

}  // namespace hdl_engine::presentation
