// A unit a parse took over whole from the parse before it.
#pragma once

#include <cstdint>

namespace hdl_engine::syntax {

// graph.modules[module] of the parse is the earlier parse's graph.modules[was] with every span
// moved by delta.
struct TakenUnit {
  std::uint32_t module = 0;
  std::uint32_t was = 0;
  std::int64_t delta = 0;
};

}  // namespace hdl_engine::syntax
