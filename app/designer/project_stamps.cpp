// Stamps of files and folders: their identity, size and times, and their content where the
// times alone cannot tell.
#include "app/designer/project_stamps.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string_view>

#include "app/designer/project.hpp"
#include "app/designer/project_paths.hpp"
#include "app/files.hpp"

namespace hdl_app::designer::project {

namespace {

// Well above the file system's clock tick: a change older than this cannot share a tick with
// a later one.
constexpr std::int64_t kRacyWindowNs = 100'000'000;

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::int64_t now_ns() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

FileStamp stamp_of(const std::string& path, bool folder) {
  FileStamp out;
  out.path = path;
  out.folder = folder;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return out;
  out.exists = true;
  out.device = static_cast<std::uint64_t>(info.st_dev);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.modified_ns = nanoseconds(info.st_mtim);
  out.changed_ns = nanoseconds(info.st_ctim);
  return out;
}

bool same_times(const FileStamp& a, const FileStamp& b) {
  return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

bool recent(const FileStamp& stamp, std::int64_t now) {
  return stamp.exists && std::max(stamp.modified_ns, stamp.changed_ns) > now - kRacyWindowNs;
}

// What the file holds or the folder names, hashed; none when it cannot be read.
std::optional<std::uint64_t> content_hash(const FileStamp& stamp) {
  if (stamp.folder) {
    auto names = paths::list(stamp.path);
    if (!names) return std::nullopt;
    std::sort(names.value().begin(), names.value().end());
    std::string joined;
    for (const std::string& name : names.value()) {
      joined += name;
      joined += '\0';
    }
    return std::hash<std::string_view>{}(joined);
  }
  auto bytes = hdl_app::read_bounded(stamp.path, file_limit + 1);
  if (!bytes) return std::nullopt;
  return std::hash<std::string_view>{}(bytes.value());
}

}  // namespace

void Observation::add(const std::string& path, bool folder) {
  FileStamp stamp = stamp_of(path, folder);
  // A file that cannot be hashed now will not be trusted later either: its stamp's times
  // alone then decide, as for any file whose read failed.
  if (recent(stamp, now_ns())) stamp.content = content_hash(stamp).value_or(0);
  stamps_.push_back(std::move(stamp));
}

void Observation::file(const std::string& path) { add(path, false); }
void Observation::folder(const std::string& path) { add(path, true); }

std::uint64_t Observation::file_bytes() const {
  std::uint64_t total = 0;
  for (const FileStamp& stamp : stamps_)
    if (!stamp.folder) total += stamp.size;
  return total;
}

bool Observation::unchanged() {
  const std::int64_t now = now_ns();
  for (FileStamp& stamp : stamps_) {
    const FileStamp current = stamp_of(stamp.path, stamp.folder);
    if (!same_times(stamp, current)) return false;
    if (!stamp.content) continue;
    if (content_hash(stamp).value_or(0) != *stamp.content) return false;
    if (!recent(stamp, now)) stamp.content.reset();
  }
  return true;
}

}  // namespace hdl_app::designer::project
