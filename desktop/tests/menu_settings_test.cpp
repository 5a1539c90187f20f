// The application menu and its events, and the settings window opened and closed in turn,
// against the scripted shell.
#include <gtest/gtest.h>

#include <string>

#include "desktop/menu.hpp"
#include "desktop/settings_window.hpp"
#include "desktop/tests/command_harness.hpp"

namespace {

using hdl_vorlen_desktop::testing::FakeWebView;
using hdl_vorlen_desktop::testing::Harness;

// Runs the pools and the main thread until neither has work left.
void settle(Harness& h) {
  // Draining the pool can post window work to the main queue, and running that work can free a
  // command waiting in the pool. One pass over both could therefore leave a command unanswered, so
  // the round repeats until both queues are empty.
  while (!h.tasks.queue.empty() || !h.shell.main_queue.empty()) {
    h.tasks.drain();
    h.shell.run_main();
  }
}

// `at` throws when there is no settings window, so a test calls this only once a window is in the
// map. Closing the window removes the entry, so the reference must not be kept across a close.
FakeWebView& settings(Harness& h) { return *h.shell.windows.at("settings"); }

TEST(Menu, FileHoldsThreeItemsAndForwardsEachChoice) {
  auto menu = hdl_vorlen_desktop::build_menu();
  ASSERT_TRUE(menu.ok());
  ASSERT_EQ(menu.value().submenus.size(), 1u);
  const auto& file = menu.value().submenus[0];
  EXPECT_EQ(file.text, "File");
  EXPECT_TRUE(file.enabled);
  ASSERT_EQ(file.items.size(), 3u);
  const struct {
    const char* id;
    const char* text;
    const char* shortcut;
  } expected[] = {{"open-source", "Open\xE2\x80\xA6", "CmdOrCtrl+O"},
                  {"import-designer", "Import HDL Designer\xE2\x80\xA6", ""},
                  {"save-source", "Save", ""}};
  // The bound of 3 relies on the size assertion above, which ends the test before a shorter list
  // could be indexed past its end.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file.items[i].id, expected[i].id);
    EXPECT_EQ(file.items[i].text, expected[i].text);
    EXPECT_EQ(file.items[i].shortcut, expected[i].shortcut);
    EXPECT_TRUE(file.items[i].enabled);
  }

  Harness h;
  // The ids come from the built menu, not from the table, so this ties what the menu offers to
  // what the page receives. Each payload is the id as a JSON string, its quotes included.
  for (const auto& item : file.items) hdl_vorlen_desktop::on_menu_event(h.shell, item.id);
  ASSERT_EQ(h.shell.events.size(), 3u);
  EXPECT_EQ(h.shell.events[0].name, "desktop-file-action");
  EXPECT_EQ(h.shell.events[0].payload, "\"open-source\"");
  EXPECT_EQ(h.shell.events[1].payload, "\"import-designer\"");
  EXPECT_EQ(h.shell.events[2].payload, "\"save-source\"");
  // Any id is forwarded as it is; a failed emission is ignored.
  h.shell.emit_failure = "no window listens";
  hdl_vorlen_desktop::on_menu_event(h.shell, "quit");
  EXPECT_EQ(h.shell.events.size(), 3u);
}

TEST(SettingsWindow, TwoOpensLeaveOneShownFocusedWindow) {
  Harness h;
  // Both commands are started before `settle` runs the queues, so the second open is already
  // pending while the first has yet to finish.
  auto first = h.start("open_settings_window");
  auto second = h.start("open_settings_window");
  settle(h);
  EXPECT_EQ(Harness::text(*first), "ok null");
  EXPECT_EQ(Harness::text(*second), "ok null");
  EXPECT_EQ(h.shell.created, 1);
  const auto& made = settings(h).settings;
  EXPECT_EQ(made.page, "settings.html");
  EXPECT_EQ(made.title, "HDL Vorlen Settings");
  EXPECT_EQ(made.width, 960);
  EXPECT_EQ(made.height, 640);
  EXPECT_EQ(made.min_width, 640);
  EXPECT_EQ(made.min_height, 420);
  // Each open adds one show and focus pair to the same window's record, so the second open reused
  // the window and still brought it to the front.
  EXPECT_EQ(settings(h).asked, (std::vector<std::string>{"show", "focus", "show", "focus"}));
}

TEST(SettingsWindow, AMinimisedWindowIsRestoredShownAndFocused) {
  Harness h;
  // The window goes straight into the map without the shell creating it, which is why `created`
  // must still be 0 after the open.
  h.shell.windows["settings"] = std::make_unique<FakeWebView>("settings", "hdl-vorlen://localhost/settings.html");
  settings(h).is_minimised = true;
  EXPECT_EQ(h.call("open_settings_window"), "ok null");
  EXPECT_EQ(h.shell.created, 0);
  // The comparison fixes the order too: restore comes before show and focus. A window that is not
  // minimised gets no restore, as the test of two opens shows.
  EXPECT_EQ(settings(h).asked, (std::vector<std::string>{"restore", "show", "focus"}));
}

TEST(SettingsWindow, CloseWaitsForAnOpenAndClosesItsWindow) {
  Harness h;
  EXPECT_EQ(h.call("close_settings_window"), "ok null") << "no window: nothing to close";
  auto open = h.start("open_settings_window");
  auto close = h.start("close_settings_window");
  // The open holds the lock while its window work waits for the main thread; the close
  // waits as queued work, holding no thread.
  h.tasks.drain();
  // The single entry is the open's window work. The close has neither answered nor posted work of
  // its own, and "none" is the text of a command still without an answer.
  EXPECT_EQ(h.shell.main_queue.size(), 1u);
  EXPECT_EQ(Harness::text(*close), "none");
  settle(h);
  EXPECT_EQ(Harness::text(*open), "ok null");
  EXPECT_EQ(Harness::text(*close), "ok null");
  EXPECT_EQ(h.shell.created, 1);
  EXPECT_EQ(h.shell.windows.count("settings"), 0u) << "closed as the user would";

  EXPECT_EQ(h.call("open_settings_window"), "ok null");
  EXPECT_EQ(h.shell.created, 2) << "a fresh window after the close";
}

TEST(SettingsWindow, ShellFailuresRejectAndReleaseTheLock) {
  Harness h;
  h.shell.create_failure = "The web view could not be created.";
  EXPECT_EQ(h.call("open_settings_window"), "error The web view could not be created.");
  h.shell.create_failure.reset();
  EXPECT_EQ(h.call("open_settings_window"), "ok null");
  // From here the window itself fails whatever it is asked, while the shell can still create
  // windows. The open before this one succeeded after a failed creation, so the failure did not
  // keep the lock.
  settings(h).failure = "The window is no longer open.";
  EXPECT_EQ(h.call("open_settings_window"), "error The window is no longer open.");
  EXPECT_EQ(h.call("close_settings_window"), "error The window is no longer open.");
  settings(h).failure.reset();
  // The first open logs show and focus, the failing open stops after show, and the failing close
  // logs close. Requests are recorded even when they fail, and the failed close leaves the window
  // in the map.
  EXPECT_EQ(settings(h).asked, (std::vector<std::string>{"show", "focus", "show", "close"}));
  EXPECT_EQ(h.call("close_settings_window"), "ok null");
  EXPECT_EQ(h.shell.windows.count("settings"), 0u);
}

}  // namespace
