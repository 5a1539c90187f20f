// The simulation jobs the page starts, each run on the blocking pool under the worker lock.
#pragma once

#include <cstdint>
#include <string>

#include "app/simulation/quick.hpp"
#include "desktop/commands/dispatch.hpp"
#include "desktop/simulation/simulations.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::simulation {

// The quick simulation's record as JSON text, or its one sentence; superseded once the run
// generation moves past `generation`.
hdl_engine::Result<std::string> quick_simulate_job(hdl_app::simulation::quick::Request request,
                                                   const Simulations& simulations, std::uint64_t generation);

namespace commands {
// quick_simulate: decodes "request" (a failure supersedes nothing), starts a new run
// generation and runs the job.
Answer quick_simulate(Desktop& desktop, const CommandCall& call);
}  // namespace commands

}  // namespace hdl_vorlen_desktop::simulation
