// The window shell on Linux: GTK 3 windows showing WebKitGTK views of the embedded pages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/app_context.hpp"
#include "desktop/platform/shell.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::platform::gtk {

// The scheme and host of every page: the origin, and with it the pages' storage, never
// changes between versions.
inline constexpr const char* kScheme = "hdl-vorlen";
inline constexpr const char* kOrigin = "hdl-vorlen://localhost";

// Services the shell offers the commands; they arrive with their own areas.
struct UpdaterService {
  UpdaterSettings settings;
};

class GtkShell;

// Collects what the shell starts with; nothing of GTK is touched until build().
struct ShellBuilder {
  std::function<void(CommandCall)> dispatcher;
  // The application menu, built once; an error ends the start-up with its sentence.
  std::function<hdl_engine::Result<Menu>()> build_menu;
  // Called on the main thread with the id of every chosen menu item.
  std::function<void(Shell&, std::string_view item_id)> on_menu_event;
  std::shared_ptr<UpdaterService> updater;

  // Opens the display, the web context and the main window; the sentence says why not.
  hdl_engine::Result<std::unique_ptr<GtkShell>> build(const AppContext& context, int argc, char** argv);
};

class GtkShell final : public Shell {
 public:
  ~GtkShell() override;
  WebView* window(std::string_view label) override;
  hdl_engine::Result<WebView*> create_window(const WindowSettings& settings) override;
  Dialogs& dialogs() override;
  WindowCapture& window_capture() override;
  void invoke_on_main(std::function<void()> work) override;
  std::optional<std::string> emit(std::string_view event, std::string_view payload_json) override;
  void set_theme(Theme theme) override;
  void quit() override;
  void restart() override;

  // Runs the event loop until the last window has closed or quit() was called. True when
  // restart() asked for the program to start again.
  bool run();

  struct Impl;

 private:
  friend struct ShellBuilder;
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hdl_vorlen_desktop::platform::gtk
