// Replacing a file's content through a temporary file beside it and one rename.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hdl_vorlen_desktop::files {

// Seams for tests and measurements; each one left empty keeps the ordinary call.
struct ReplaceHooks {
  // In place of rename (0, or -1 with errno set).
  std::function<int(const char* from, const char* to)> rename;
};

// Writes the bytes to a new temporary file in the path's directory, with the target's mode
// (and owner and group where permitted), flushes them to storage and renames the file over
// the target. The target is never written in place; on failure it is left as it was and the
// temporary file is gone. The sentence on failure.
std::optional<std::string> write_replacing(const std::string& path, std::string_view bytes,
                                           const ReplaceHooks* hooks = nullptr);

}  // namespace hdl_vorlen_desktop::files
