// The preview jobs: the worker lock, the generation test, then the core's simulation with the
// run generation as its check; the answer is the core's outcome as it writes it.
#include "desktop/simulation/previews.hpp"

#include <utility>

#include "desktop/simulation/jobs.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::simulation {

using hdl_engine::Error;
namespace sim = hdl_app::simulation;

namespace {

template <typename Request>
hdl_engine::Result<std::string> preview_job(Request request, const Simulations& simulations, std::uint64_t generation) {
  // The handles are the job's own, whatever happens to the caller meanwhile.
  const auto counter = simulations.run_generation;
  const auto worker = simulations.worker;
  auto held = worker->lock();
  if (!held) return Error{kWorkerUnavailable};
  const sim::Generation check{*counter, generation};
  if (check.superseded()) return Error{std::string(sim::kSuperseded)};
  auto outcome = simulate(std::move(request), &**held, &check);
  if (!outcome.ok()) return Error{outcome.error()};
  return hdl_engine::json::to_string(outcome.value().to_value());
}

template <typename Request>
Answer preview_command(Desktop& desktop, const CommandCall& call) {
  auto request = Request::from_value(*call.args.find("request"));
  if (!request.ok()) return Error{invalid_request(call, request.error())};
  Simulations& simulations = desktop.state.simulations;
  const std::uint64_t generation = simulations.run_generation->fetch_add(1) + 1;
  return preview_job(std::move(request).value(), simulations, generation);
}

}  // namespace

hdl_engine::Result<std::string> simulate_rtl_job(sim::rtl::Request request, const Simulations& simulations,
                                                 std::uint64_t generation) {
  return preview_job(std::move(request), simulations, generation);
}

hdl_engine::Result<std::string> simulate_vhdl_job(sim::vhdl::Request request, const Simulations& simulations,
                                                  std::uint64_t generation) {
  return preview_job(std::move(request), simulations, generation);
}

namespace commands {

Answer simulate_rtl(Desktop& desktop, const CommandCall& call) {
  return preview_command<sim::rtl::Request>(desktop, call);
}

Answer simulate_vhdl(Desktop& desktop, const CommandCall& call) {
  return preview_command<sim::vhdl::Request>(desktop, call);
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop::simulation
