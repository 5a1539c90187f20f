// Running one behaviour model once: the request on its standard input, its two output
// streams read under a size limit, two seconds for the whole exchange, its reply checked.
#pragma once

#include <optional>
#include <string>

#include "app/behavior/approval.hpp"
#include "app/behavior/records.hpp"
#include "app/process/process.hpp"
#include "app/simulation/generation.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::behavior {

// Checks the request, resolves the program, asks `approval` about exactly what would start
// and, allowed, runs it; blocks until the model has answered, the time limit has passed or a
// step has failed. Nothing the model started outlives the call in its process group.
// SIGPIPE must be ignored in the process: a model that ends without reading its request
// answers a sentence instead of ending the caller. With a generation check, a run superseded
// before the start starts nothing, and one superseded during the exchange is stopped at the
// next poll, its group waited for; both answer kBehaviorSuperseded.
hdl_engine::Result<Response> run(const Request& request, Approval& approval,
                                 const simulation::Generation* generation = nullptr);

inline constexpr std::string_view kBehaviorSuperseded = "Behavior model superseded by a newer request.";

// The body of a reader thread: the pipe read to its end but never past 1,048,577 bytes, then
// closed (it is the reader's own); the bytes, "The behavior model exceeded its output
// limit." past 1 MiB, or the system's text of a failed read.
hdl_engine::Result<std::string> read_limited(int pipe);

// A status query as a result: its failure as the system's text alone.
hdl_engine::Result<std::optional<process::Ending>> error_text(std::optional<process::Ending> ending, int error);

}  // namespace hdl_app::behavior
