// The headless request loop: one JSON request per input line, one reply line per request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core.hpp"

namespace hdl_vorlen_desktop {

// Reads requests from `input` and writes replies to `output` (file descriptors) until the
// input ends. Answers nothing on success, or the text of the failure that ended the loop:
// a read or write error, or a line that is not UTF-8.
std::optional<std::string> run_headless(hdl_app::ApplicationCore& core, int input, int output);

// The same loop around any answer to a line. An answer that throws (a bug, or memory running
// out) gets the engine's failure reply, and the loop goes on with what it holds.
using HeadlessAnswer = std::function<std::string(std::string_view)>;
std::optional<std::string> run_headless(const HeadlessAnswer& answer, int input, int output);

// Writes all of `bytes`, retrying short writes; answers the error text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes);

}  // namespace hdl_vorlen_desktop
