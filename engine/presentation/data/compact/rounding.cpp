// Rounding of layout coordinates for compaction.
#include "engine/presentation/data/compact/rounding.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace hdl_engine::presentation::data::compact {

void round(json::Value& value, int factor) {
  if (value.is_array()) {
    // Packed numbers are whole already.
    if (value.is_bytes()) return;
    for (json::Value& element : value.as_array()) round(element, factor);
    return;
  }
  // Integers are whole already, and a large one would lose digits through a double.
  if (value.kind() != json::Value::Kind::floating) return;
  const double original = value.as_f64_exact();
  if (!std::isfinite(original)) return;
  const double scaled = original * factor;
  // A huge coordinate would overflow to infinity and be written as null: keep it as it is.
  if (!std::isfinite(scaled)) return;
  const double result = std::round(scaled) / factor;
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::trunc(result) == result && std::fabs(result) < kTwo63) {
    if (result >= 0)  // minus zero included: it becomes 0
      value = json::Value(static_cast<std::uint64_t>(result));
    else
      value = json::Value(static_cast<std::int64_t>(result));
    return;
  }
  value = json::Value(result);
}

void geometry(json::Value& layout, int factor) {
  if (!layout.is_object()) return;
  for (const std::string_view key : {"x", "y", "width", "height", "points", "origin"})
    if (json::Value* member = layout.find(key)) round(*member, factor);
  if (json::Value* label = layout.find("label")) geometry(*label, factor);
  for (const std::string_view key :
       {"annotation_layouts", "fsm_groups", "fsm_children", "nodes", "edges", "routes"}) {
    json::Value* map = layout.find(key);
    if (map == nullptr || !map->is_object()) continue;
    for (json::Member& member : map->as_object()) geometry(member.value, factor);
  }
}

}  // namespace hdl_engine::presentation::data::compact
