// The HDL Designer project the user chose last.
#pragma once

#include <filesystem>
#include <optional>

#include "desktop/breakable_mutex.hpp"

namespace hdl_vorlen_desktop::designer {

using ProjectSlot = BreakableMutex<std::optional<std::filesystem::path>>;

}  // namespace hdl_vorlen_desktop::designer
