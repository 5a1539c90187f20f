// The window shell as the commands see it: windows by label, the main thread, events and the
// application's theme.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/dialogs.hpp"
#include "desktop/platform/window_capture.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::platform {

// A command's answer: the JSON text of its value, or the sentence it rejects with.
using Answer = hdl_engine::Result<std::string>;
// A rejection whose value is the JSON text after this mark (an object), not a sentence.
inline constexpr char kJsonRejectionMark = '\x1e';
inline hdl_engine::Error json_rejection(std::string json_text) {
  return hdl_engine::Error{std::string(1, kJsonRejectionMark) + std::move(json_text)};
}
// Called once for every call, always on the main thread.
using Reply = std::function<void(Answer)>;

// One call of a page: a command by name with its argument object, from a window.
struct CommandCall {
  std::string name;
  hdl_engine::json::Value args;  // keys the command does not read are ignored
  std::string window;            // the calling window's label
  Reply reply;
  // The call's own JSON text ({"cmd": …, "args": …}) where the shell has it: a command that
  // must see a repeated key reads its argument from here.
  std::string text = {};
};

enum class Theme { light, dark };

// A window to open: its label, page and sizes in logical pixels.
struct WindowSettings {
  std::string_view label;
  std::string_view page;  // a key of the asset table without its "/"
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool resizable;
};

// A failure of a window operation: the shell's sentence, or none.
using Failure = std::optional<std::string>;

// One window with its page. Main thread only.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  // The address of the page the window shows now.
  virtual std::string address() const = 0;
  virtual bool minimised() const = 0;
  virtual Failure restore() = 0;
  virtual Failure show() = 0;
  virtual Failure focus() = 0;
  // Asks the window to close as the user's closing would; it is gone once the shell has let
  // it go, not necessarily on return.
  virtual Failure close() = 0;
};

// The application menu: submenus of items, each item with the id its events carry.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::string shortcut;  // such as "CmdOrCtrl+O"; empty for none
};
struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
};
struct Menu {
  std::vector<Submenu> submenus;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The window under this label, or none. Main thread only.
  virtual WebView* window(std::string_view label) = 0;
  // A new window with an embedded page, in the main window's web context (one origin, one
  // storage), shown; the shell's sentence when it cannot be made. Main thread only.
  virtual hdl_engine::Result<WebView*> create_window(const WindowSettings& settings) = 0;
  // The native file dialogs.
  virtual Dialogs& dialogs() = 0;
  // Window geometry and capture for problem reports; callable from pool threads.
  virtual WindowCapture& window_capture() = 0;
  // Runs `work` on the main thread, after whatever it runs now; callable from any thread.
  virtual void invoke_on_main(std::function<void()> work) = 0;
  // Sends the event with its payload (JSON text) to every window; a failure is the shell's
  // sentence. Main thread only.
  virtual std::optional<std::string> emit(std::string_view event, std::string_view payload_json) = 0;
  // Sets every window to the theme, no longer following the system's. Main thread only.
  virtual void set_theme(Theme theme) = 0;
  // Ends the event loop; restart starts the program again once it has ended.
  virtual void quit() = 0;
  virtual void restart() = 0;
};

}  // namespace hdl_vorlen_desktop::platform
