// The application request handler: answers the application operations and hands every
// other request to the engine, under one reply envelope.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/behavior/approval.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/text/result.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_app {

namespace simulation {
struct Simulators;
}
namespace designer::project {
class ScanCache;
}

class ApplicationCore {
 public:
  // Behaviour models run only with `approval`'s consent; without one, none runs.
  ApplicationCore();
  explicit ApplicationCore(std::shared_ptr<behavior::Approval> approval);
  // Where the simulation operations run: here, or only through a caller that serialises and
  // cancels them itself, the operations here answering so.
  enum class Simulations { here, elsewhere };
  ApplicationCore(std::shared_ptr<behavior::Approval> approval, Simulations simulations);
  ~ApplicationCore();
  ApplicationCore(ApplicationCore&&) noexcept;
  ApplicationCore& operator=(ApplicationCore&&) noexcept;

  // One JSON request in, one compact reply envelope out. Never fails: every failure is an
  // envelope with "ok" false. Not for two threads at once.
  std::string request(std::string_view text);

 private:
  hdl_engine::Workspace workspace_;
  std::shared_ptr<behavior::Approval> approval_;
  Simulations simulations_ = Simulations::here;
  // The simulators' version answers, asked once per program file, and the supervisor of the
  // simulations' programs, for the life of the core.
  std::unique_ptr<simulation::Simulators> simulators_;
  // The Designer project scan of the last import request, for the next while its files stand.
  std::unique_ptr<designer::project::ScanCache> designer_scan_;
};

// The engine snapshot of one file, derived to completion in a private document.
hdl_engine::Result<hdl_engine::json::Value> analyze_file(const std::string& path);
// The same snapshot as one compact line (without its line feed), written without the tree.
// With `spill`, the line leaves through it in pieces as it is written and the result holds
// the last piece; a failure comes before any piece.
hdl_engine::Result<std::string> analyze_file_text(const std::string& path,
                                                  const hdl_engine::json::Spill* spill = nullptr);

}  // namespace hdl_app
