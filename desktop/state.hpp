// The six state objects every command reaches, built in the order the start-up lists them.
#pragma once

#include "app/core.hpp"
#include "desktop/breakable_mutex.hpp"
#include "desktop/designer/project_slot.hpp"
#include "desktop/files/open_files.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/simulation/simulations.hpp"
#include "desktop/updates/updates.hpp"

namespace hdl_vorlen_desktop {

struct DesktopState {
  // No approval: a behaviour model runs only through its own command, which asks the user.
  // Simulators run only through the simulation commands, under the worker lock, never on
  // the event-loop thread.
  BreakableMutex<hdl_app::ApplicationCore> core{nullptr, hdl_app::ApplicationCore::Simulations::elsewhere};
  SettingsWindowState settings_window;
  files::OpenFiles open_files;
  designer::ProjectSlot project;
  simulation::Simulations simulations;
  updates::UpdateSlot updates;
};

}  // namespace hdl_vorlen_desktop
