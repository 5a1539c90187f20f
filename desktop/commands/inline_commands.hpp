// The commands that run on the main thread and belong to no other area.
#pragma once

#include <string_view>

#include "desktop/commands/dispatch.hpp"
#include "desktop/platform/shell.hpp"

namespace hdl_vorlen_desktop {

// Exactly "dark" after full Unicode lower-casing is dark; every other text is light.
platform::Theme parse_theme(std::string_view theme);

namespace commands {

Answer engine_request(Desktop& desktop, const CommandCall& call);
Answer notify_preferences_changed(Desktop& desktop, const CommandCall& call);
Answer set_color_theme(Desktop& desktop, const CommandCall& call);
Answer cancel_quick_simulation(Desktop& desktop, const CommandCall& call);
Answer cancel_behavior_model(Desktop& desktop, const CommandCall& call);
Answer update_open_applications(Desktop& desktop, const CommandCall& call);

}  // namespace commands
}  // namespace hdl_vorlen_desktop
