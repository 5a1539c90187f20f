// Signal routes: user-routed wires, keyed by the terminal that receives them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"

namespace hdl_engine::presentation {
class Sink;
}

namespace hdl_engine::presentation::wire {

struct SignalRoute {
  std::string signal;                              // the HDL signal the wire carries
  std::vector<std::pair<double, double>> points;   // waypoints, world units
  std::optional<std::string> stroke;
  std::optional<double> stroke_width;
  std::optional<std::string> stroke_style;

  friend bool operator==(const SignalRoute&, const SignalRoute&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  void emit(Sink& out) const;
};

// Keyed by the receiving terminal's name.
using Routes = std::map<std::string, SignalRoute>;

const json::RecordDesc& json_record(json::Tag<SignalRoute>);

void emit_routes(Sink& out, const Routes& routes);

// The first failing check's message, or nothing.
std::optional<std::string_view> validate(const Routes& routes);

// The edited routes (a value tree) become the whole set; each keeps the stored members
// that are none of its five fields.
json::Value merge(const json::Value* stored, const json::Value& edit);

}  // namespace hdl_engine::presentation::wire
