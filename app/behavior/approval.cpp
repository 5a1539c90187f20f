// Finding the program a behaviour model names, before anyone is asked about it.
#include "app/behavior/approval.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace hdl_app::behavior {
namespace {

// 0 when the path is a file this process may execute; else what execve would answer.
int executable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) return EACCES;
  return 0;
}

std::optional<std::string> canonical(const std::string& path, int& error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    error = errno;
    return std::nullopt;
  }
  std::string out(resolved);
  std::free(resolved);
  if ((error = executable(out)) != 0) return std::nullopt;
  return out;
}

std::string search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string fallback(size, '\0');
  ::confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(size - 1);
  return fallback;
}

}  // namespace

std::optional<std::string> resolve_program(const std::string& name, int& error) {
  error = 0;
  if (name.empty()) {
    error = ENOENT;
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos) return canonical(name, error);
  const std::string path = search_path();
  // As execvp: a candidate that is there but cannot run is remembered and the search goes
  // on; with nothing found, that is the answer, else "not found".
  bool denied = false;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      const std::string candidate = std::string(entry) + "/" + name;
      const int e = executable(candidate);
      if (e == 0) return canonical(candidate, error);
      if (e == EACCES) denied = true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  error = denied ? EACCES : ENOENT;
  return std::nullopt;
}

}  // namespace hdl_app::behavior
