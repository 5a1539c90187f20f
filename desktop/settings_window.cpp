// Opening and closing the settings window, one command at a time.
#include "desktop/settings_window.hpp"

#include "desktop/commands/dispatch.hpp"

namespace hdl_vorlen_desktop {
namespace {

using hdl_engine::Error;

// Reuses the window when it exists, so opening twice brings the same one forward. The first step
// that fails ends the command with the shell's sentence, and the steps already done stay done.
platform::Answer open_on_main(platform::Shell& shell) {
  platform::WebView* window = settings_window(shell);
  if (!window) {
    auto created = shell.create_window(settings_window_settings());
    if (!created.ok()) return Error{created.error()};
    window = created.value();
  }
  if (window->minimised())
    if (auto failed = window->restore()) return Error{std::move(*failed)};
  if (auto failed = window->show()) return Error{std::move(*failed)};
  if (auto failed = window->focus()) return Error{std::move(*failed)};
  // The answer is JSON text, so a command without a value still has to reply with the literal
  // null.
  return std::string("null");
}

// Closing when no window is open counts as success.
platform::Answer close_on_main(platform::Shell& shell) {
  if (platform::WebView* window = settings_window(shell))
    if (auto failed = window->close()) return Error{std::move(*failed)};
  return std::string("null");
}

// Takes the lock, does the window work on the main thread, and there releases the lock and
// answers.
void under_lock(Desktop& desktop, std::shared_ptr<platform::CommandCall> call,
                platform::Answer (*work)(platform::Shell&)) {
  // The lock spans two threads: it is taken here or on a task thread, and released on the main
  // thread. The desktop is captured by reference, so it must outlive the queued work, while the
  // shared call keeps itself alive.
  desktop.state.settings_window.lock.acquire(desktop.tasks, [&desktop, call, work] {
    desktop.shell.invoke_on_main([&desktop, call, work] {
      // Set before the work runs, so a standard exception leaves this sentence as the answer and
      // control still reaches the release below. Without that release every later open or close
      // would wait forever.
      platform::Answer answer = Error{"The " + call->name + " command failed unexpectedly."};
      try {
        answer = work(desktop.shell);
      } catch (const std::exception&) {
      }
      // Released before replying, so a reply that starts another settings command does not find
      // this one still holding the lock.
      desktop.state.settings_window.lock.release();
      call->reply(std::move(answer));
    });
  });
}

}  // namespace

platform::WindowSettings settings_window_settings() {
  return {.label = "settings",
          .page = "settings.html",
          .title = "HDL Vorlen Settings",
          .width = 960,
          .height = 640,
          .min_width = 640,
          .min_height = 420,
          .resizable = true};
}

platform::WebView* settings_window(platform::Shell& shell) { return shell.window("settings"); }

namespace commands {

void open_settings_window(Desktop& desktop, std::shared_ptr<platform::CommandCall> call) {
  under_lock(desktop, std::move(call), open_on_main);
}

void close_settings_window(Desktop& desktop, std::shared_ptr<platform::CommandCall> call) {
  under_lock(desktop, std::move(call), close_on_main);
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop
