// The update commands: check the service, download and verify the release, install it.
#pragma once

#include <string>
#include <string_view>

#include "desktop/commands/dispatch.hpp"

namespace hdl_vorlen_desktop::updates {

// The endpoint the check asks: the origin, the target and the running version.
std::string check_endpoint(std::string_view origin, std::string_view version);

namespace commands {

Answer update_check(Desktop& desktop, const CommandCall& call);
Answer update_download(Desktop& desktop, const CommandCall& call);
Answer update_install(Desktop& desktop, const CommandCall& call);

}  // namespace commands
}  // namespace hdl_vorlen_desktop::updates
