// The user's folders the desktop keeps its own data in.
#pragma once

#include <string>
#include <string_view>

#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::platform {

// The application's local data directory: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, joined with the application identifier. Computed on every call; nothing
// is created. "The local data folder could not be found." when neither is usable.
hdl_engine::Result<std::string> local_data_dir(std::string_view application_id);

// A fresh random version-4 UUID in canonical text, from the system's random source.
std::string random_uuid();

}  // namespace hdl_vorlen_desktop::platform
