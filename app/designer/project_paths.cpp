// Locations of a project inspection.
#include "app/designer/project_paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "app/files.hpp"

namespace hdl_app::designer::project::paths {

namespace {

// The next component of an absolute or relative path from `at`, which moves past it and the
// separators after it.
std::string_view next_component(std::string_view path, std::size_t& at) {
  while (at < path.size() && path[at] == '/') ++at;
  const std::size_t start = at;
  while (at < path.size() && path[at] != '/') ++at;
  // Empty once the path is used up, which callers take as its end: "/a//b/" gives "a", "b", then
  // "".
  const std::string_view component = path.substr(start, at - start);
  while (at < path.size() && path[at] == '/') ++at;
  return component;
}

}  // namespace

hdl_engine::Result<std::string> canonical(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which must be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return hdl_engine::Error{os_error_text(errno)};
  return std::string(resolved.get());
}

std::optional<std::string> parent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // Nothing but separators is left, so this is the root or an empty path.
  if (end == 0) return std::nullopt;
  const std::size_t slash = path.substr(0, end).rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::size_t keep = slash;
  while (keep > 0 && path[keep - 1] == '/') --keep;
  // For "/a" the cut reaches the start, and the first separator is kept so that the parent is "/"
  // rather than "".
  return std::string(keep == 0 ? path.substr(0, 1) : path.substr(0, keep));
}

std::string join(std::string_view directory, std::string_view name) {
  std::string out(directory);
  // The root already ends in a separator and must not get a second one.
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string_view> below(std::string_view path, std::string_view directory) {
  std::size_t p = 0;
  std::size_t d = 0;
  while (true) {
    const std::string_view want = next_component(directory, d);
    if (want.empty()) break;
    // A path that ends early yields "", which differs from any wanted component, so a parent is
    // not inside its child.
    if (next_component(path, p) != want) return std::nullopt;
  }
  while (p < path.size() && path[p] == '/') ++p;
  return path.substr(p);
}

bool less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    const std::string_view x = next_component(a, i);
    const std::string_view y = next_component(b, j);
    // The path that ends first sorts first; equal paths give false, as std::sort requires.
    if (x.empty() || y.empty()) return x.empty() && !y.empty();
    if (x != y) return x < y;
  }
}

hdl_engine::Result<std::vector<std::string>> list(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return hdl_engine::Error{os_error_text(errno)};
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      // Saved before closedir, which may change errno.
      const int error = errno;
      ::closedir(dir);
      if (error != 0) return hdl_engine::Error{os_error_text(error)};
      // In the order the system gave them, unsorted.
      return names;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

// Any stat failure counts as absence, including a dangling link or a folder that may not be
// searched.
bool exists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace hdl_app::designer::project::paths
