// The test by which a running simulation learns that a newer one has replaced it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace hdl_app::simulation {

// A job is current while the counter it started under still holds its own generation; any
// addition to the counter, however many, supersedes it (equality, not ordering).
struct Generation {
  const std::atomic<std::uint64_t>& counter;
  std::uint64_t own = 0;

  bool superseded() const { return counter.load() != own; }
};

inline constexpr std::string_view kSuperseded = "Simulation superseded by a newer edit";

// True when a check is given and its job is superseded.
inline bool superseded(const Generation* generation) { return generation && generation->superseded(); }

}  // namespace hdl_app::simulation
