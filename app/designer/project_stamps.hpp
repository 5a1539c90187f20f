// What a project scan saw of each file it read and each folder it listed, so that a later
// call can tell, before it uses the scan again, whether any of them changed since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hdl_app::designer::project {

struct FileStamp {
  std::string path;  // canonical
  bool folder = false;
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the inode's change time: renames, links and modes move it too
  // A stamp taken within a few clock ticks of the file's last change could miss a change
  // made in the same tick (the file system keeps coarse times): the hash of what the file
  // held, or of the folder's names, is then compared as well.
  std::optional<std::uint64_t> content;
};

class Observation {
 public:
  // Each taken just before the scan reads the file or lists the folder.
  void file(const std::string& path);
  void folder(const std::string& path);

  // Whether every file and folder still stands as stamped. Stamps that needed their content
  // compared and now lie well in the past are trusted by their times from then on.
  bool unchanged();

  std::size_t size() const { return stamps_.size(); }
  // The bytes of every file stamped, as stamped.
  std::uint64_t file_bytes() const;

 private:
  void add(const std::string& path, bool folder);
  std::vector<FileStamp> stamps_;
};

}  // namespace hdl_app::designer::project
