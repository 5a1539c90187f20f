// The quick simulation job: the worker lock, then the core's simulation with the run
// generation as its check.
#include "desktop/simulation/jobs.hpp"

#include <utility>

#include "app/behavior/runner.hpp"
#include "app/files.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::simulation {

using hdl_engine::Error;
namespace quick = hdl_app::simulation::quick;

namespace {

// The shell's text for an argument that does not decode.
std::string invalid_request(const CommandCall& call, const std::string& reason) {
  return "invalid args `request` for command `" + call.name + "`: " + reason;
}

// Allows exactly the consented program and arguments, as the run resolves them again.
class Consented final : public hdl_app::behavior::Approval {
 public:
  Consented(const std::string& program, const std::vector<std::string>& arguments)
      : program_(program), arguments_(arguments) {}
  hdl_app::behavior::Decision decide(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string&) override {
    return program == program_ && arguments == arguments_ ? hdl_app::behavior::Decision::allow
                                                          : hdl_app::behavior::Decision::refuse;
  }

 private:
  const std::string& program_;
  const std::vector<std::string>& arguments_;
};

constexpr const char* kNotAllowed = "The behavior model was not run because it was not allowed.";

}  // namespace

bool AllowList::contains(const std::string& program, const std::vector<std::string>& arguments) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [p, a] : allowed_)
    if (p == program && a == arguments) return true;
  return false;
}

void AllowList::add(std::string program, std::vector<std::string> arguments) {
  if (contains(program, arguments)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  allowed_.emplace_back(std::move(program), std::move(arguments));
}

hdl_engine::Result<std::string> behavior_model_job(const hdl_app::behavior::Request& request,
                                                   const Simulations& simulations, std::uint64_t generation,
                                                   AllowList& allowed, const AskConsent& ask) {
  const auto counter = simulations.behavior_generation;
  const auto worker = simulations.worker;
  if (auto broken = request.validate()) return Error{*broken};
  int error = 0;
  const auto program = hdl_app::behavior::resolve_program(request.program, error);
  if (!program) return Error{"Could not start behavior model: " + hdl_app::os_error_text(error)};
  if (!allowed.contains(*program, request.args)) {
    if (!ask || !ask(*program, request.args)) return Error{kNotAllowed};
    allowed.add(*program, request.args);
  }
  const hdl_app::simulation::Generation check{*counter, generation};
  if (check.superseded()) return Error{std::string(hdl_app::behavior::kBehaviorSuperseded)};
  auto held = worker->lock();
  if (!held) return Error{kWorkerUnavailable};
  Consented consented(*program, request.args);
  auto response = hdl_app::behavior::run(request, consented, &check);
  if (!response.ok()) return Error{response.error()};
  return hdl_engine::json::to_string(response.value().to_value());
}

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

Answer run_behavior_model(Desktop& desktop, const CommandCall& call) {
  auto request = hdl_app::behavior::Request::from_value(*call.args.find("request"));
  if (!request.ok()) return Error{invalid_request(call, request.error())};
  Simulations& simulations = desktop.state.simulations;
  const std::uint64_t generation = simulations.behavior_generation->fetch_add(1) + 1;
  static AllowList none;
  return behavior_model_job(request.value(), simulations, generation, none, AskConsent{});
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop::simulation
