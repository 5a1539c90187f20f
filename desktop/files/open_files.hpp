// The documents the desktop opened or saved, by the id the page knows them under.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "desktop/breakable_mutex.hpp"

namespace hdl_vorlen_desktop::files {

// An open document's path and the text last read from or written to it.
struct OpenFile {
  std::filesystem::path path;
  std::string text;
};

using OpenFiles = BreakableMutex<std::map<std::string, OpenFile>>;

}  // namespace hdl_vorlen_desktop::files
