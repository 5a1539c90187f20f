// The stamps that vouch for a unit's declarations and interface between two projections.
#pragma once

#include <cstdint>

namespace hdl_engine::analysis::view_keys {

// What vouches for a unit's declarations and interface (spans apart) while it stays the same:
// the parser's stamp, and for an architecture its entity's too, since resolution completes
// its declarations from that entity, whose interface it has while it keeps its stamp. Both 0
// when nothing does.
struct DeclarationsStamp {
  std::uint64_t unit = 0;
  std::uint64_t entity = 0;

  // Whether the declarations and interface are those of the read stamped `then`.
  bool same_as(const DeclarationsStamp& then) const {
    return unit != 0 && unit == then.unit && entity == then.entity;
  }
};

}  // namespace hdl_engine::analysis::view_keys
