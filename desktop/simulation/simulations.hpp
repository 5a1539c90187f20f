// The generations that tell running simulation jobs they were superseded, and the one lock
// that lets a single job run at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/simulation/runner.hpp"
#include "desktop/breakable_mutex.hpp"

namespace hdl_vorlen_desktop::simulation {

// Starting or cancelling a run adds one to its counter; a job compares the value it started
// under with the current one. Running jobs keep the shared handles.
struct Simulations {
  std::shared_ptr<std::atomic<std::uint64_t>> run_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> behavior_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Held by every job of every kind for its whole run; what it guards is the version answers
  // and the supervisor of the simulators, which only the holder uses.
  std::shared_ptr<BreakableMutex<hdl_app::simulation::Simulators>> worker =
      std::make_shared<BreakableMutex<hdl_app::simulation::Simulators>>();
};

inline constexpr const char* kWorkerUnavailable = "Simulation worker is unavailable";

}  // namespace hdl_vorlen_desktop::simulation
