// The test by which a running simulation learns that a newer one has replaced it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace hdl_app::simulation {

// A job is current while the counter it started under still holds its own generation; any
// addition to the counter, however many, supersedes it (equality, not ordering).
struct Generation {
  const std::atomic<std::uint64_t>& counter;
  std::uint64_t own = 0;
  // Run at the check between the last tool and reading what it wrote, so that a test can
  // land a newer edit exactly there; empty outside tests.
  std::function<void()> after_tools = {};

  bool superseded() const { return counter.load() != own; }
};

inline constexpr std::string_view kSuperseded = "Simulation superseded by a newer edit";

// True when a check is given and its job is superseded.
inline bool superseded(const Generation* generation) { return generation && generation->superseded(); }

// The check once the last tool has ended: a superseded job reads none of its output.
inline bool superseded_after_tools(const Generation* generation) {
  if (generation && generation->after_tools) generation->after_tools();
  return superseded(generation);
}

}  // namespace hdl_app::simulation
