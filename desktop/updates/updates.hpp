// What the desktop knows about updates: nothing checked, found or downloaded yet.
#pragma once

#include "desktop/breakable_mutex.hpp"

namespace hdl_vorlen_desktop::updates {

struct Updates {
  enum class Phase { idle, checking, downloading };
  Phase phase = Phase::idle;
  bool found = false;
  bool downloaded = false;
};

using UpdateSlot = BreakableMutex<Updates>;

}  // namespace hdl_vorlen_desktop::updates
