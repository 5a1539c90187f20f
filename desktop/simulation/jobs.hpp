// The simulation jobs the page starts, each run on the blocking pool under the worker lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/behavior/records.hpp"
#include "app/simulation/quick.hpp"
#include "desktop/commands/dispatch.hpp"
#include "desktop/simulation/simulations.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::simulation {

// The quick simulation's record as JSON text, or its one sentence; superseded once the run
// generation moves past `generation`. Tests pass `after_tools` to act between the last tool and
// the check before its trace is read.
hdl_engine::Result<std::string> quick_simulate_job(hdl_app::simulation::quick::Request request,
                                                   const Simulations& simulations, std::uint64_t generation,
                                                   std::function<void()> after_tools = {});

// The programs with argument lists the user allowed to run as behaviour models, each an
// exact canonical path and list. Kept in a JSON file when one is named, read at every
// question (an unreadable or malformed file counts as empty) and replaced through a
// temporary file and a rename; otherwise in memory.
class AllowList {
 public:
  explicit AllowList(std::string file = {}) : file_(std::move(file)) {}
  bool contains(const std::string& program, const std::vector<std::string>& arguments) const;
  // The sentence when the file could not be written.
  std::optional<std::string> add(const std::string& program, const std::vector<std::string>& arguments);

 private:
  using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;
  Entries entries() const;
  std::string file_;
  mutable std::mutex mutex_;
  Entries allowed_;  // without a file
};

// The user's allow list: "behavior-model-allow-list.json" in the application's folder of the
// user's data directory (XDG_DATA_HOME, or ~/.local/share).
std::string allow_list_file();

// Asks the user whether the program may run with the arguments; true only for "Run".
using AskConsent = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

// The behaviour model's response as JSON text, or its one sentence. The request is checked
// and its program resolved first; a pair not on `allowed` is put to `ask` before the worker
// lock is taken, so an open question stalls no simulation.
hdl_engine::Result<std::string> behavior_model_job(const hdl_app::behavior::Request& request,
                                                   const Simulations& simulations, std::uint64_t generation,
                                                   AllowList& allowed, const AskConsent& ask);

// The shell's text for a "request" argument that does not decode.
std::string invalid_request(const CommandCall& call, const std::string& reason);

namespace commands {
// quick_simulate: decodes "request" (a failure supersedes nothing), starts a new run
// generation and runs the job.
Answer quick_simulate(Desktop& desktop, const CommandCall& call);
// run_behavior_model: decodes "request", starts a new behaviour-model generation and runs the
// job, asking through the consent dialog modal to the calling window.
Answer run_behavior_model(Desktop& desktop, const CommandCall& call);
}  // namespace commands

}  // namespace hdl_vorlen_desktop::simulation
