// The quick simulation job: the worker lock, then the core's simulation with the run
// generation as its check.
#include "desktop/simulation/jobs.hpp"

#include <utility>

#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::simulation {

using hdl_engine::Error;
namespace quick = hdl_app::simulation::quick;

namespace {

// The shell's text for an argument that does not decode.
std::string invalid_request(const CommandCall& call, const std::string& reason) {
  return "invalid args `request` for command `" + call.name + "`: " + reason;
}

}  // namespace

hdl_engine::Result<std::string> quick_simulate_job(quick::Request request, const Simulations& simulations,
                                                   std::uint64_t generation) {
  // The handles are the job's own, whatever happens to the caller meanwhile.
  const auto counter = simulations.run_generation;
  const auto worker = simulations.worker;
  auto held = worker->lock();
  if (!held) return Error{kWorkerUnavailable};
  const hdl_app::simulation::Generation check{*counter, generation};
  auto outcome = quick::simulate(std::move(request), &**held, &check);
  if (!outcome.ok()) return Error{outcome.error()};
  return hdl_engine::json::to_string(outcome.value().to_value());
}

namespace commands {

Answer quick_simulate(Desktop& desktop, const CommandCall& call) {
  auto request = quick::Request::from_content(*call.args.find("request"));
  if (!request.ok()) return Error{invalid_request(call, request.error())};
  Simulations& simulations = desktop.state.simulations;
  const std::uint64_t generation = simulations.run_generation->fetch_add(1) + 1;
  return quick_simulate_job(std::move(request).value(), simulations, generation);
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop::simulation
