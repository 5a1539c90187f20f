// A new file under a fresh random name in a directory, removed again unless it was published.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hdl_app {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // Created exclusively (never an existing file), mode 0666 less the umask as for any new
  // file; the operating system's text on failure.
  std::optional<std::string> create(const std::string& directory);
  // All of the bytes, or the operating system's text.
  std::optional<std::string> write(std::string_view data);
  // Flushed to storage (by `flush` in place of fsync when given: 0, or -1 with errno set)
  // and closed.
  std::optional<std::string> finish(const std::function<int(int fd)>* flush = nullptr);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file now stands under its published name, and is no longer removed.
  void published() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace hdl_app
