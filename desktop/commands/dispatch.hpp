// The one door of the page's calls: twenty-six commands by name, their arguments and answers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "desktop/build_settings.hpp"
#include "desktop/net/http_client.hpp"
#include "desktop/platform/pools.hpp"
#include "desktop/platform/shell.hpp"
#include "desktop/platform/updater.hpp"
#include "desktop/state.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop {

using platform::Answer;
using platform::CommandCall;
using platform::Reply;

// Everything a command reaches besides its arguments. Lives as long as the event loop.
struct Desktop {
  platform::Shell& shell;
  platform::Pool& tasks;
  platform::Pool& jobs;
  DesktopState& state;
  // The network features' client: the process's own unless a test gives another.
  platform::Http& http = platform::process_http();
  // None: this build has no update key or service, and updates are switched off.
  platform::Updater* updater = nullptr;
  std::string update_origin = std::string(build_settings::kServiceOrigin);
};

// False when no command has the call's name (the call is left untouched); otherwise the
// call is answered, now or later, and moved from.
bool dispatch_command(Desktop& desktop, CommandCall& call);

// The rejection of an argument that is missing or cannot be read: the key, the command, why.
std::string argument_error(std::string_view key, std::string_view command, std::string_view reason);

// The shell's side of a call: dispatches it, answering an unknown name itself.
void answer_call(Desktop& desktop, CommandCall call);

}  // namespace hdl_vorlen_desktop
