// The settings window's state: one holder at a time opens or closes it.
#pragma once

#include <mutex>

namespace hdl_vorlen_desktop {

struct SettingsWindowState {
  std::mutex lock;
};

}  // namespace hdl_vorlen_desktop
