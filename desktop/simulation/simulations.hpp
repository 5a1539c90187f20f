// The generations that tell running simulation jobs they were superseded.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace hdl_vorlen_desktop::simulation {

// Starting or cancelling a run adds one to its counter; a job compares the value it started
// under with the current one. Running jobs keep the shared handles.
struct Simulations {
  std::shared_ptr<std::atomic<std::uint64_t>> run_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> behavior_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace hdl_vorlen_desktop::simulation
