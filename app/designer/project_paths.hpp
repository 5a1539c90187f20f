// Locations as a project inspection handles them: canonical absolute paths, compared and
// contained component by component, and directories listed by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/result.hpp"

namespace hdl_app::designer::project::paths {

// The absolute path with every link resolved, or the operating system's error text.
hdl_engine::Result<std::string> canonical(const std::string& path);

// The parent of a canonical path; none for the root.
std::optional<std::string> parent(std::string_view path);

// `child` with one more component.
std::string join(std::string_view directory, std::string_view name);

// What follows `directory` in `path` when every component of `directory` is one of `path`
// ("" when they are the same location); none when `path` does not lie inside it. A directory
// "/p/proj" holds "/p/proj/x" but not "/p/proj2".
std::optional<std::string_view> below(std::string_view path, std::string_view directory);
inline bool inside(std::string_view path, std::string_view directory) {
  return below(path, directory).has_value();
}

// Ascending by components, each compared by its bytes: "/a/b" comes before "/a-c".
bool less(std::string_view a, std::string_view b);

// The names in a directory ("." and ".." left out), or the operating system's error text for a
// directory that cannot be opened or an entry that cannot be read.
hdl_engine::Result<std::vector<std::string>> list(const std::string& directory);

// Whether the location (links followed) exists at all, and whether it is a directory.
bool exists(const std::string& path);
bool is_directory(const std::string& path);

}  // namespace hdl_app::designer::project::paths
