// Signal routes: their JSON form, writers, checks and merge into stored metadata.
#include "engine/presentation/wire/signal_route.hpp"

#include <cmath>

#include "engine/json/decode.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/sink.hpp"
#include "engine/presentation/text_checks.hpp"
#include "engine/presentation/tree_edit.hpp"

namespace hdl_engine::presentation::wire {
namespace {

// Describes wire routes to the JSON reader, writes them to a sink, checks them and merges edits
// into stored ones. Reading goes through the field table and writing through emit, while merge
// works on raw value trees and so checks nothing itself. The field names stand in the table, in
// emit and in merge's key list, and the three have to agree.
constexpr std::size_t kMaxRoutes = 128;
constexpr std::size_t kMaxWaypoints = 128;
constexpr std::size_t kMaxNameBytes = 512;

bool valid_name(std::string_view name) {
  // The limit counts bytes, not characters: 171 characters of three bytes make 513 and are
  // refused. Testing it first spares decoding an overlong name.
  return name.size() <= kMaxNameBytes && !is_blank(name) && !has_control(name);
}

}  // namespace

const json::RecordDesc& json_record(json::Tag<SignalRoute>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &SignalRoute::signal>("signal", P::required),
      json::field<json::List<json::Point>, &SignalRoute::points>("points", P::required),
      json::field<json::Optional<json::String>, &SignalRoute::stroke>("stroke", P::optional),
      json::field<json::Optional<json::F64>, &SignalRoute::stroke_width>("stroke_width", P::optional),
      json::field<json::Optional<json::String>, &SignalRoute::stroke_style>("stroke_style",
                                                                            P::optional),
  };
  static constexpr json::RecordDesc kDesc{"struct SignalRoute", kFields};
  return kDesc;
}

// Looks the key up in the same table that describes the record, so both share one set of names.
int SignalRoute::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<SignalRoute>{}), key);
}

void SignalRoute::emit(Sink& out) const {
  out.begin_object();
  out.key("signal");
  out.string(signal);
  out.key("points");
  out.points(points);
  out.field("stroke", stroke);
  out.field("stroke_width", stroke_width);
  out.field("stroke_style", stroke_style);
  out.end_object();
}

void emit_routes(Sink& out, const Routes& routes) { out.records(routes); }

// Checks run in map order and stop at the first fault, so one message comes back even when several
// routes are wrong.
std::optional<std::string_view> validate(const Routes& routes) {
  if (routes.size() > kMaxRoutes) return "An object may have at most 128 custom signal routes.";
  for (const auto& [terminal, route] : routes) {
    if (!valid_name(terminal) || !valid_name(route.signal))
      return "A signal route must name its receiving terminal and HDL signal.";
    // One flag carries both the count and the coordinate test: with 129 points it starts false and
    // the loop never runs. An empty list passes.
    bool finite = route.points.size() <= kMaxWaypoints;
    for (std::size_t i = 0; finite && i < route.points.size(); ++i)
      finite = std::isfinite(route.points[i].first) && std::isfinite(route.points[i].second);
    if (!finite) return "A signal route may contain at most 128 finite waypoints.";
    // The stroke fields are copied into an otherwise default Presentation so that its own validate
    // judges them, which keeps the stroke rules in one place.
    Presentation stroke;
    stroke.stroke = route.stroke;
    stroke.stroke_width = route.stroke_width;
    stroke.stroke_style = route.stroke_style;
    if (auto fault = stroke.validate()) return fault;
  }
  return std::nullopt;
}

json::Value merge(const json::Value* stored, const json::Value& edit) {
  // A field missing from this list would keep its stored value when an edit leaves it out, instead
  // of being cleared.
  static constexpr std::string_view kOwnKeys[] = {"signal", "points", "stroke", "stroke_width",
                                                  "stroke_style"};
  return tree_edit::merge_replacing(stored, edit, kOwnKeys);
}

}  // namespace hdl_engine::presentation::wire
