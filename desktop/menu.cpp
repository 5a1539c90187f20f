// The menu's items and the event each one sends; the page decides what an item does.
#include "desktop/menu.hpp"

#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop {

// Gives each action the id that ties the menu together: build_menu stores it on the item, and
// on_menu_event passes an item's id on to the page. A value outside the enum's names falls through
// to an empty id.
std::string_view menu_action_id(MenuAction action) {
  switch (action) {
    case MenuAction::open_source:
      return "open-source";
    case MenuAction::import_designer:
      return "import-designer";
    case MenuAction::save_source:
      return "save-source";
  }
  return {};
}

hdl_engine::Result<platform::Menu> build_menu() {
  const auto item = [](MenuAction action, const char* text, const char* shortcut) {
    return platform::MenuItem{std::string(menu_action_id(action)), text, true, shortcut};
  };
  // The bytes E2 80 A6 are the UTF-8 form of the ellipsis character.
  platform::Submenu file{"File", true,
                         {item(MenuAction::open_source, "Open\xE2\x80\xA6", "CmdOrCtrl+O"),
                          item(MenuAction::import_designer, "Import HDL Designer\xE2\x80\xA6", ""),
                          item(MenuAction::save_source, "Save", "")}};
  return platform::Menu{{std::move(file)}};
}

void on_menu_event(platform::Shell& shell, std::string_view item_id) {
  std::string payload;
  // The payload is JSON text, so save-source travels as a string in double quotes.
  hdl_engine::json::append_quoted(payload, item_id);
  (void)shell.emit("desktop-file-action", payload);
}

}  // namespace hdl_vorlen_desktop
