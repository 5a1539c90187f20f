// engine_request, the preferences broadcast, the theme, the two cancels and the macOS-only
// action.
#include "desktop/commands/inline_commands.hpp"

#include "engine/json/writer.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_vorlen_desktop {

using hdl_engine::Error;

// Cannot fail: "Dark" and "DARK" give dark, while an empty text or " dark" with a leading space
// gives light.
platform::Theme parse_theme(std::string_view theme) {
  return hdl_engine::unicode::to_lower(theme) == "dark" ? platform::Theme::dark : platform::Theme::light;
}

namespace commands {
namespace {

constexpr std::size_t kMaxPreferencesBytes = 65536;

// Dereferences the lookup without a check, so the key must be one that the command table requires.
// The reference points into the call and lives no longer than it.
const hdl_engine::json::Value& argument(const CommandCall& call, std::string_view key) {
  return *call.args.find(key);
}

}  // namespace

Answer engine_request(Desktop& desktop, const CommandCall& call) {
  const std::string& input = argument(call, "input").as_string();
  std::string reply;
  {
    // The lock is held for the whole request and released before the reply is quoted. A lock that
    // cannot be had becomes an error answer.
    auto core = desktop.state.core.lock();
    if (!core) return Error{"Application state is unavailable"};
    reply = (*core)->request(input);
  }
  std::string answer;
  answer.reserve(reply.size() + 16);
  // The core's reply is text, and it travels as one JSON string, even if it holds JSON itself.
  hdl_engine::json::append_quoted(answer, reply);
  return answer;
}

Answer notify_preferences_changed(Desktop& desktop, const CommandCall& call) {
  const auto& preferences = argument(call, "preferences");
  if (!preferences.is_object()) return Error{"Preferences must be a JSON object."};
  const std::string payload = hdl_engine::json::to_string(preferences);
  // Measures the text as serialised here, not as the page sent it; exactly 65536 bytes still pass.
  if (payload.size() > kMaxPreferencesBytes) return Error{"Preferences must not exceed 64 KiB."};
  if (auto failure = desktop.shell.emit("preferences-changed", payload)) return Error{std::move(*failure)};
  return std::string("null");
}

Answer set_color_theme(Desktop& desktop, const CommandCall& call) {
  desktop.shell.set_theme(parse_theme(argument(call, "theme").as_string()));
  return std::string("null");
}

Answer cancel_quick_simulation(Desktop& desktop, const CommandCall&) {
  // Cancelling only moves the generation counter on. It waits for nothing and succeeds even when
  // no simulation is running.
  desktop.state.simulations.run_generation->fetch_add(1);
  return std::string("null");
}

Answer cancel_behavior_model(Desktop& desktop, const CommandCall&) {
  desktop.state.simulations.behavior_generation->fetch_add(1);
  return std::string("null");
}

Answer update_open_applications(Desktop&, const CommandCall&) {
  return Error{"Opening Applications is only available on macOS."};
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop
