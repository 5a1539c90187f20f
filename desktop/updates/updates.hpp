// What the desktop knows about updates: the release the last check found, its verified bytes,
// and whether a check or download runs now.
#pragma once

#include <optional>
#include <string>

#include "desktop/breakable_mutex.hpp"
#include "desktop/platform/updater.hpp"

namespace hdl_vorlen_desktop::updates {

// `downloaded` stands only beside the `update` it belongs to.
struct Updates {
  std::optional<platform::UpdateHandle> update;
  std::optional<std::string> downloaded;
  bool busy = false;
};

using UpdateSlot = BreakableMutex<Updates>;

}  // namespace hdl_vorlen_desktop::updates
