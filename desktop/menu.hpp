// The application menu: File with its three items, each forwarded to the pages as an event.
#pragma once

#include <string_view>

#include "desktop/platform/shell.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop {

enum class MenuAction { open_source, import_designer, save_source };

// "open-source", "import-designer", "save-source".
std::string_view menu_action_id(MenuAction action);

// The menu the shell builds once at start-up.
hdl_engine::Result<platform::Menu> build_menu();

// Sends "desktop-file-action" with the item's id to every window; a failure is ignored.
void on_menu_event(platform::Shell& shell, std::string_view item_id);

}  // namespace hdl_vorlen_desktop
