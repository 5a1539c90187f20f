// The shell's insides, shared by its parts (windows, the page scheme, the bridge).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app_context.hpp"
#include "desktop/platform/linux/window/gtk_shell.hpp"

namespace hdl_vorlen_desktop::platform::gtk {

class GtkWebView final : public WebView {
 public:
  GtkWebView(GtkShell::Impl& shell, std::string label) : shell(shell), label_(std::move(label)) {}
  ~GtkWebView() override;
  const std::string& label() const override { return label_; }
  std::string address() const override;
  bool minimised() const override;
  Failure restore() override;
  Failure show() override;
  Failure focus() override;
  Failure close() override;

  GtkShell::Impl& shell;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Calls of pages that may not use the bridge: held unanswered until their page is gone.
  std::vector<WebKitScriptMessageReply*> unanswered;

 private:
  std::string label_;
};

// The native file choosers, shown on the main thread modal to the calling window while the
// job that asked waits for the answer.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkShell::Impl& shell) : shell_(shell) {}
  OpenChoice choose_open(const std::string& window, const OpenDialog& dialog) override;
  SaveChoice choose_save(const std::string& window, const SaveDialog& dialog) override;
  bool confirm_run(const std::string& window, const ConsentDialog& dialog) override;

 private:
  GtkShell::Impl& shell_;
};

// A chooser on screen: what it was asked to show, and how to end it as a cancel would.
struct ShownChooser {
  std::string title;
  std::string filter_name;
  std::vector<std::string> patterns;
  bool multiple = false;
  bool save = false;
  std::string suggested_name;
  std::string parent_label;
  std::function<void()> cancel;
};

// The consent dialog on screen, for a test to read back from the widget and answer.
struct ShownConsent {
  GtkWidget* dialog = nullptr;
  std::string parent_label;
};

struct GtkShell::Impl {
  GtkShell* owner = nullptr;
  AppContext context;
  std::function<void(CommandCall)> dispatcher;
  std::function<void(Shell&, std::string_view)> on_menu_event;
  Menu menu;
  std::unique_ptr<GtkDialogs> dialogs;
  std::unique_ptr<WindowCapture> capture;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<GtkWebView>> windows;
  // Files too large to decompress for every request (the engine, fetched by the page and
  // again by its worker at every start), decompressed once.
  static constexpr std::size_t kKeepAbove = 1 << 20;
  std::map<std::string, GBytes*, std::less<>> kept;
  bool restart = false;
  int refused_calls = 0;
  // Test builds only: lets the next page load go to an address the shell would refuse.
  bool allow_foreign_load = false;
  // Test builds only: answers the dialogs give without being shown, in order; and the
  // chooser on screen now, for a test to read back and cancel.
  std::deque<OpenChoice> scripted_open;
  std::deque<SaveChoice> scripted_save;
  bool scripted_dialogs = false;
  std::optional<ShownChooser> shown_chooser;
  int choosers_shown = 0;
  std::deque<bool> scripted_consent;  // true for "Run"; none left: closed
  std::optional<ShownConsent> shown_consent;
  int consents_shown = 0;
  GtkWidget* menu_bar = nullptr;
  // Test builds only: capture as on Wayland, from the web view's snapshot, on any display.
  bool capture_from_snapshot = false;
  std::map<std::string, GtkWidget*> menu_items;

  GtkWebView* open_window(const WindowSettings& settings, bool with_menu = false);
  GtkWebView* find(std::string_view label);
  // The file's bytes as the page gets them, or none for a damaged entry.
  GBytes* plain_bytes(const assets::Asset& asset);
  void window_destroyed(GtkWebView* view);
};

// The capture facility on GDK.
std::unique_ptr<WindowCapture> make_capture(GtkShell::Impl& shell);

// True for an address of the embedded pages.
bool is_embedded_page(const char* address);

// The script every embedded page starts with: the desktop flag and invoke, listen, unlisten.
std::string bridge_script(std::string_view window_label);

// The test builds' hook: started once the main window's page has loaded.
void start_test_steps(GtkShell::Impl& shell, GtkWebView& main);

}  // namespace hdl_vorlen_desktop::platform::gtk
