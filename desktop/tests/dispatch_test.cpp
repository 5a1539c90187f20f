// The command dispatcher with a scripted shell: names, arguments, the inline commands and the
// broken core lock.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/commands/dispatch.hpp"
#include "desktop/commands/inline_commands.hpp"
#include "desktop/tests/command_harness.hpp"
#include "desktop/tests/fake_shell.hpp"
#include "engine/json/reader.hpp"

namespace {

using hdl_vorlen_desktop::Answer;
using hdl_vorlen_desktop::CommandCall;
using hdl_vorlen_desktop::Desktop;
using hdl_vorlen_desktop::DesktopState;
using hdl_vorlen_desktop::platform::Theme;
using hdl_vorlen_desktop::testing::FakePool;
using hdl_vorlen_desktop::testing::FakeShell;

using hdl_vorlen_desktop::testing::Harness;

// Each test sends a command name and JSON arguments through Harness::call and compares the text
// that comes back, which starts with "ok " or "error ". What a command did beyond its answer is
// then read from the themes and events recorded by the fake shell, or from the counters and locks
// in the harness's state. Those records add up over the calls on one harness, so the expected
// counts depend on the order of the calls within a test.
TEST(Dispatch, NamesAreExactAndArgumentsReadInOrder) {
  Harness h;
  EXPECT_EQ(h.call("open_everything"), "error Command open_everything not found");
  EXPECT_EQ(h.call("Save_hdl", R"({"id":"a","text":""})"), "error Command Save_hdl not found");
  EXPECT_EQ(h.call(""), "error Command  not found");
  // The answer names the argument first and then the reader's own sentence, which repeats the
  // command and the key.
  EXPECT_EQ(h.call("save_hdl", R"({"text":"x"})"),
            "error invalid args `id` for command `save_hdl`: command save_hdl missing required key id");
  // The first argument in the table's order answers, whatever the object's order.
  EXPECT_EQ(h.call("prepare_designer_import", R"({"worldScale":"big","designPath":7})"),
            "error invalid args `library` for command `prepare_designer_import`: command prepare_designer_import "
            "missing required key library");
  // With library in place the check moves on to designPath, and a wrong type is reported with the
  // offending value in it.
  EXPECT_EQ(h.call("prepare_designer_import", R"({"library":"l","designPath":7})"),
            "error invalid args `designPath` for command `prepare_designer_import`: invalid type: integer `7`, "
            "expected a string");
  // A null is a present key of the wrong type, so the answer differs from the one for a missing
  // key.
  EXPECT_EQ(h.call("save_hdl", R"({"id":null,"text":"x"})"),
            "error invalid args `id` for command `save_hdl`: invalid type: null, expected a string");
  EXPECT_EQ(h.call("capture_app_window", R"({"bounds":3})"),
            "error invalid args `bounds` for command `capture_app_window`: invalid type: integer `3`, expected struct "
            "Bounds");
}

// Case is folded beyond ASCII: the bytes E2 84 AA are the Kelvin sign, whose lower case is a plain
// k, so that spelling is dark too. Spaces are not trimmed, and every other string in the table
// sets the light theme instead of failing.
TEST(Dispatch, ColorThemeTakesExactlyDark) {
  struct Case {
    const char* theme;  // JSON
    Theme theme_set;
  };
  const Case cases[] = {
      {R"("dark")", Theme::dark},   {R"("DARK")", Theme::dark},     {"\"DAR\xE2\x84\xAA\"", Theme::dark},
      {R"("dark ")", Theme::light}, {R"("light")", Theme::light},   {R"("system")", Theme::light},
      {R"("")", Theme::light},      {R"(" dark")", Theme::light},
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps the recorded themes at exactly one entry.
    Harness h;
    EXPECT_EQ(h.call("set_color_theme", std::string(R"({"theme":)") + c.theme + "}"), "ok null") << c.theme;
    ASSERT_EQ(h.shell.themes.size(), 1u) << c.theme;
    EXPECT_EQ(h.shell.themes[0], c.theme_set) << c.theme;
  }
  Harness h;
  EXPECT_EQ(h.call("set_color_theme", R"({"theme":5})"),
            "error invalid args `theme` for command `set_color_theme`: invalid type: integer `5`, expected a string");
  // The wrong type is refused before the shell is asked for anything.
  EXPECT_TRUE(h.shell.themes.empty());
}

TEST(Dispatch, PreferencesReachEveryWindowUpTo64KiB) {
  Harness h;
  for (const char* refused : {"[]", R"("x")", "null", "1"})
    EXPECT_EQ(h.call("notify_preferences_changed", std::string(R"({"preferences":)") + refused + "}"),
              "error Preferences must be a JSON object.")
        << refused;
  // A missing key is an argument error from the dispatcher, while the null above gets as far as
  // the command's own check.
  EXPECT_EQ(h.call("notify_preferences_changed", "{}"),
            "error invalid args `preferences` for command `notify_preferences_changed`: command "
            "notify_preferences_changed missing required key preferences");
  EXPECT_TRUE(h.shell.events.empty());

  // {"a":"…"} is eight bytes around its text; spaces in the call do not count.
  const std::string fits = R"({"preferences": { "a" : ")" + std::string(65528, 'x') + "\"}}";
  // 65,528 letters and the eight bytes around them make 65,536, exactly the limit. The two extra
  // spaces in the call would exceed it if the raw text were measured.
  EXPECT_EQ(h.call("notify_preferences_changed", fits), "ok null");
  ASSERT_EQ(h.shell.events.size(), 1u);
  EXPECT_EQ(h.shell.events[0].name, "preferences-changed");
  EXPECT_EQ(h.shell.events[0].payload.size(), 65536u);
  // One letter more gives 65,537 bytes, which is refused, and the event count below stays at one.
  const std::string over = R"({"preferences":{"a":")" + std::string(65529, 'x') + "\"}}";
  EXPECT_EQ(h.call("notify_preferences_changed", over), "error Preferences must not exceed 64 KiB.");
  EXPECT_EQ(h.shell.events.size(), 1u);

  // Keys leave sorted and compact.
  EXPECT_EQ(h.call("notify_preferences_changed", R"({"preferences":{"sequence":2,"sender":"p"}})"), "ok null");
  // "sender" comes before "sequence" because n sorts before q in the fourth letter.
  EXPECT_EQ(h.shell.events.back().payload, R"({"sender":"p","sequence":2})");
  // FakeShell::emit returns this text before recording anything, and the command passes it on as
  // its error.
  h.shell.emit_failure = "The window is gone.";
  EXPECT_EQ(h.call("notify_preferences_changed", R"({"preferences":{}})"), "error The window is gone.");
}

TEST(Dispatch, CancelsRaiseTheirGeneration) {
  Harness h;
  EXPECT_EQ(h.call("cancel_quick_simulation", "{}", /*settle=*/false), "ok null");
  EXPECT_EQ(h.call("cancel_quick_simulation", "{}", /*settle=*/false), "ok null");
  EXPECT_EQ(h.call("cancel_behavior_model", "{}", /*settle=*/false), "ok null");
  // Two cancels raise the simulation counter to 2 and one raises the behavior counter to 1, so
  // neither command touches the other's counter.
  EXPECT_EQ(h.state.simulations.run_generation->load(), 2u);
  EXPECT_EQ(h.state.simulations.behavior_generation->load(), 1u);
  EXPECT_EQ(h.call("update_open_applications"), "error Opening Applications is only available on macOS.");
}

TEST(Dispatch, EngineRequestsGoThroughTheCore) {
  Harness h;
  // The input is itself JSON text inside a JSON string, and the reply comes back the same way,
  // hence the escaped quotes on both sides.
  const std::string info = h.call("engine_request", R"({"input":"{\"op\":\"app-info\"}"})");
  EXPECT_EQ(info.rfind(R"(ok "{\"ok\":true,\"result\":{\"capabilities\":)", 0), 0u) << info;
  // A request the engine refuses is still an "ok" answer of the command; the failure is only told
  // by "ok":false inside the reply.
  EXPECT_EQ(h.call("engine_request", R"({"input":"{"})"),
            R"(ok "{\"error\":\"EOF while parsing an object at line 1 column 1\",\"ok\":false}")");
  // The desktop's core has no consent to give.
  EXPECT_EQ(h.call("engine_request",
                   R"({"input":"{\"op\":\"behavior-model\",\"program\":\"/bin/true\",\"module\":\"m\",\"time_ps\":0,\"inputs\":{}}"})"),
            R"(ok "{\"error\":\"The behavior model was not run because it was not allowed.\",\"ok\":false}")");
  // Documents stay between requests.
  h.call("engine_request", R"({"input":"{\"op\":\"open\",\"document\":\"a.sv\",\"language\":\"sv\",\"text\":\"module a; endmodule\"}"})");
  EXPECT_EQ(h.call("engine_request", R"({"input":"{\"op\":\"source\",\"document\":\"a.sv\"}"})").find("Document is not open"),
            std::string::npos);

  // The exception leaves this scope while the core is held, so the guard is released during
  // unwinding. That breaks the lock for good: both requests below are refused, the second showing
  // that the first did not repair it.
  try {
    auto core = h.state.core.lock();
    ASSERT_TRUE(core.has_value());
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(h.call("engine_request", R"({"input":"{\"op\":\"app-info\"}"})"), "error Application state is unavailable");
  EXPECT_EQ(h.call("engine_request", R"({"input":"{\"op\":\"app-info\"}"})"), "error Application state is unavailable");
  // The other locks are untouched.
  EXPECT_TRUE(h.state.open_files.lock().has_value());
}

}  // namespace
