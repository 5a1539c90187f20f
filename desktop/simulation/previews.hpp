// The RTL and VHDL preview jobs: the application core's preview simulations inside the
// desktop's frame of worker lock and run generation.
#pragma once

#include <cstdint>
#include <string>

#include "app/simulation/rtl.hpp"
#include "app/simulation/vhdl.hpp"
#include "desktop/commands/dispatch.hpp"
#include "desktop/simulation/simulations.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::simulation {

// The preview's outcome as JSON text, or its one sentence; superseded once the run generation
// moves past `generation`, which a job waiting for the worker lock learns before planning.
hdl_engine::Result<std::string> simulate_rtl_job(hdl_app::simulation::rtl::Request request,
                                                 const Simulations& simulations, std::uint64_t generation);
hdl_engine::Result<std::string> simulate_vhdl_job(hdl_app::simulation::vhdl::Request request,
                                                  const Simulations& simulations, std::uint64_t generation);

namespace commands {
// simulate_rtl and simulate_vhdl: decode "request" (a failure supersedes nothing), start a new
// run generation, shared with quick simulation, and run the job.
Answer simulate_rtl(Desktop& desktop, const CommandCall& call);
Answer simulate_vhdl(Desktop& desktop, const CommandCall& call);
}  // namespace commands

}  // namespace hdl_vorlen_desktop::simulation
