// Running one piece of work on a thread with a stack of a given size.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace hdl_vorlen_desktop::platform {

// Runs `work` on a new thread with a stack of `bytes` and waits for it. None when it ran to
// its end; otherwise why the thread could not start or what the work threw.
std::optional<std::string> run_on_own_stack(std::size_t bytes, const std::function<void()>& work);

}  // namespace hdl_vorlen_desktop::platform
