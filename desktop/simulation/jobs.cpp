// The quick simulation job: the worker lock, then the core's simulation with the run
// generation as its check.
#include "desktop/simulation/jobs.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/behavior/runner.hpp"
#include "desktop/build_settings.hpp"
#include "desktop/files/write_replacing.hpp"
#include "engine/json/reader.hpp"
#include "app/files.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::simulation {

using hdl_engine::Error;
namespace quick = hdl_app::simulation::quick;

// For quick_simulate the text begins "invalid args `request` for command `quick_simulate`: " and
// ends with the decoder's reason.
std::string invalid_request(const CommandCall& call, const std::string& reason) {
  return "invalid args `request` for command `" + call.name + "`: " + reason;
}

namespace {

// Allows exactly the consented program and arguments, as the run resolves them again.
class Consented final : public hdl_app::behavior::Approval {
 public:
  // Keeps references rather than copies, so the program and arguments must outlive this object. In
  // the job below they last until the run has returned.
  Consented(const std::string& program, const std::vector<std::string>& arguments)
      : program_(program), arguments_(arguments) {}
  // Compares the whole path and the whole ordered list. If the program name now resolves to
  // another path than the one the user agreed to, the run is refused. The third argument plays no
  // part.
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

// Takes no lock itself, so callers hold the mutex. With a file, one malformed entry empties the
// whole result: if the second of three entries lacks "args", the first is dropped too and its
// program will be asked about again.
AllowList::Entries AllowList::entries() const {
  if (file_.empty()) return allowed_;
  std::ifstream in(file_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = hdl_engine::json::parse(text);
  if (!parsed.ok() || !parsed.value().is_object()) return {};
  const auto* list = parsed.value().find("allowed");
  if (!list || !list->is_array()) return {};
  Entries out;
  for (const auto& entry : list->as_array()) {
    const auto* program = entry.is_object() ? entry.find("program") : nullptr;
    const auto* args = entry.is_object() ? entry.find("args") : nullptr;
    if (!program || !program->is_string() || !args || !args->is_array()) return {};
    std::vector<std::string> arguments;
    for (const auto& a : args->as_array()) {
      if (!a.is_string()) return {};
      arguments.push_back(a.as_string());
    }
    out.emplace_back(program->as_string(), std::move(arguments));
  }
  return out;
}

// Argument order counts: consent for "-a", "-b" does not cover "-b", "-a".
bool AllowList::contains(const std::string& program, const std::vector<std::string>& arguments) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [p, a] : entries())
    if (p == program && a == arguments) return true;
  return false;
}

// Reading, appending and writing share one lock, so two adds on the same object cannot lose each
// other's entry. A pair already listed returns success without rewriting the file.
std::optional<std::string> AllowList::add(const std::string& program, const std::vector<std::string>& arguments) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entries all = entries();
  for (const auto& [p, a] : all)
    if (p == program && a == arguments) return std::nullopt;
  all.emplace_back(program, arguments);
  if (file_.empty()) {
    allowed_ = std::move(all);
    return std::nullopt;
  }
  hdl_engine::json::Value list = hdl_engine::json::Value::array();
  for (const auto& [p, a] : all) {
    hdl_engine::json::Value args = hdl_engine::json::Value::array();
    for (const auto& argument : a) args.push(hdl_engine::json::Value(argument));
    hdl_engine::json::Value entry = hdl_engine::json::Value::object(2);
    entry.set("args", std::move(args));
    entry.set("program", hdl_engine::json::Value(p));
    list.push(std::move(entry));
  }
  hdl_engine::json::Value document = hdl_engine::json::Value::object(1);
  document.set("allowed", std::move(list));
  // A failure to create the folder is dropped here; what the caller learns is the result of the
  // write that follows.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ignored);
  return files::write_replacing(file_, hdl_engine::json::to_string(document));
}

// A relative or unset XDG_DATA_HOME falls back to HOME: with HOME as /home/u the base becomes
// /home/u/.local/share. When neither is absolute the result is empty, which makes AllowList keep
// its entries in memory, for the life of that object only.
std::string allow_list_file() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base = data && data[0] == '/' ? data : "";
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/share";
  }
  return base + "/" + std::string(build_settings::kApplicationId) + "/behavior-model-allow-list.json";
}

// The order matters: validate, resolve, get consent, check the generation, then lock and run.
// Consent is given for the resolved path, not for the name in the request, so resolving must come
// before the list is consulted.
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
    // A missing callback counts as a refusal. Consent is stored before the run, and if storing it
    // fails the job ends without starting the program.
    if (!ask || !ask(*program, request.args)) return Error{kNotAllowed};
    if (auto failed = allowed.add(*program, request.args)) return Error{std::move(*failed)};
  }
  const hdl_app::simulation::Generation check{*counter, generation};
  // The question may have stayed open while a newer request raised the counter. Checking here lets
  // an outdated job leave without queueing for the worker; the same check goes into the run to
  // catch later changes.
  if (check.superseded()) return Error{std::string(hdl_app::behavior::kBehaviorSuperseded)};
  auto held = worker->lock();
  if (!held) return Error{kWorkerUnavailable};
  // The run resolves the program again, so this approval ties it to the pair just consented to.
  Consented consented(*program, request.args);
  auto response = hdl_app::behavior::run(request, consented, &check);
  if (!response.ok()) return Error{response.error()};
  return hdl_engine::json::to_string(response.value().to_value());
}

hdl_engine::Result<std::string> quick_simulate_job(quick::Request request, const Simulations& simulations,
                                                   std::uint64_t generation, std::function<void()> after_tools) {
  // The handles are the job's own, whatever happens to the caller meanwhile.
  const auto counter = simulations.run_generation;
  const auto worker = simulations.worker;
  // The guard lives until the function returns, so the worker stays held through the simulation
  // and the writing of its result.
  auto held = worker->lock();
  if (!held) return Error{kWorkerUnavailable};
  // Compares the shared counter with this job's own number, so a newer run can supersede this one
  // even while it waits for the lock or simulates.
  const hdl_app::simulation::Generation check{*counter, generation, std::move(after_tools)};
  auto outcome = quick::simulate(std::move(request), &**held, &check);
  if (!outcome.ok()) return Error{outcome.error()};
  return hdl_engine::json::to_string(outcome.value().to_value());
}

namespace commands {

Answer quick_simulate(Desktop& desktop, const CommandCall& call) {
  auto request = quick::Request::from_content(*call.args.find("request"));
  if (!request.ok()) return Error{invalid_request(call, request.error())};
  Simulations& simulations = desktop.state.simulations;
  // fetch_add returns the old value, hence the + 1: a counter at 4 becomes 5 and this job owns
  // generation 5. The next call makes it 6, which supersedes this job.
  const std::uint64_t generation = simulations.run_generation->fetch_add(1) + 1;
  return quick_simulate_job(std::move(request).value(), simulations, generation);
}

Answer run_behavior_model(Desktop& desktop, const CommandCall& call) {
  auto request = hdl_app::behavior::Request::from_value(*call.args.find("request"));
  if (!request.ok()) return Error{invalid_request(call, request.error())};
  Simulations& simulations = desktop.state.simulations;
  // Behaviour models count on their own counter, so starting a quick simulation does not supersede
  // one, although both kinds of job take turns on the same worker lock.
  const std::uint64_t generation = simulations.behavior_generation->fetch_add(1) + 1;
  AllowList allowed(allow_list_file());
  platform::Dialogs& dialogs = desktop.shell.dialogs();
  // Captures by reference are enough because the job calls this before it returns, while the call
  // and the dialogs still exist.
  const AskConsent ask = [&dialogs, &call](const std::string& program, const std::vector<std::string>& arguments) {
    return dialogs.confirm_run(call.window, platform::ConsentDialog{program, arguments});
  };
  return behavior_model_job(request.value(), simulations, generation, allowed, ask);
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop::simulation
