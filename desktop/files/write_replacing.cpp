// A file replaced whole: written and flushed under a temporary name in its directory, then
// renamed over the old one, so that a reader sees the old content or the new, never a part.
#include "desktop/files/write_replacing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/files.hpp"
#include "app/temporary_file.hpp"

namespace hdl_vorlen_desktop::files {
namespace {

// The directory that holds the path's last component: "." for a bare name, none for a path
// that has no last component.
std::optional<std::string> parent_directory(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

}  // namespace

std::optional<std::string> write_replacing(const std::string& path, std::string_view bytes, const ReplaceHooks* hooks) {
  const auto directory = parent_directory(path);
  if (!directory) return std::string("Missing file directory.");
  hdl_app::TemporaryFile file;
  if (auto failed = file.create(*directory)) return failed;
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    if (::fchmod(file.fd(), target.st_mode & 07777) != 0) return hdl_app::os_error_text(errno);
    // Owner and group follow where this user may give them; a refusal leaves the file ours.
    if (::fchown(file.fd(), target.st_uid, target.st_gid) != 0) (void)0;
  } else if (errno != ENOENT) {
    return hdl_app::os_error_text(errno);
  }
  if (auto failed = file.write(bytes)) return failed;
  if (auto failed = file.finish()) return failed;
  const int moved = hooks && hooks->rename ? hooks->rename(file.path().c_str(), path.c_str())
                                           : std::rename(file.path().c_str(), path.c_str());
  if (moved != 0) return "failed to persist temporary file: " + hdl_app::os_error_text(errno);
  file.published();
  return std::nullopt;
}

}  // namespace hdl_vorlen_desktop::files
