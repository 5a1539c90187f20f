// Saving an imported copy beside its archive, never replacing a file that exists.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/designer/copy/archive.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::copy {

inline constexpr std::uint64_t kCopyTextLimit = 64u << 20;

// The copy's path with ".zuzuzoviz-import.json" appended to its file name.
std::string archive_path(std::string_view hdl_path);

// Seams for tests and measurements; every one left empty keeps the ordinary behaviour.
struct SaveHooks {
  // Runs after both existence checks and before anything is written: a file made here stands
  // where the copy or its archive is about to go.
  std::function<void()> after_existence_check;
  // Flushes an open file to storage in place of fsync (0, or -1 with errno set).
  std::function<int(int fd)> flush;
  // Moves a file to a name that must not exist, in place of renameat2 with RENAME_NOREPLACE
  // (0, or -1 with errno set; EINVAL or ENOSYS falls back to link and unlink).
  std::function<int(const char* from, const char* to)> move;
};

// Writes the archive and then the copy, each first in full to a new temporary file in the
// copy's directory and flushed; answers the archive's path.
hdl_engine::Result<std::string> save_copy(const std::string& path, std::string_view text,
                                          const Archive& archive, const SaveHooks* hooks = nullptr);

}  // namespace hdl_app::designer::copy
