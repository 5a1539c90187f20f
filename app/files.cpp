// Reading HDL source files.
#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/workspace/utf8.hpp"

namespace hdl_app {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

bool is_utf8(std::string_view bytes) { return !hdl_engine::utf8_error(bytes).has_value(); }

hdl_engine::Result<std::string> read_utf8_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return hdl_engine::Error{os_error_text(errno)};
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return hdl_engine::Error{os_error_text(error)};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!is_utf8(text)) return hdl_engine::Error{"stream did not contain valid UTF-8"};
  return text;
}

hdl_engine::Result<std::string> read_bounded(const std::string& path, std::uint64_t limit) {
  static constexpr const char* not_regular = "The path is not a regular file.";
  auto special = [](mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode); };
  // Looked at before opening: opening a socket fails with a text that says less, and opening
  // a FIFO or device could wait. Looked at again on the open file, which may have been
  // replaced in between.
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0 && special(info.st_mode)) return hdl_engine::Error{not_regular};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return hdl_engine::Error{os_error_text(errno)};
  if (::fstat(fd, &info) != 0 || special(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    if (special(info.st_mode)) return hdl_engine::Error{not_regular};
    return hdl_engine::Error{os_error_text(error)};
  }
  std::string bytes;
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (bytes.size() < limit) {
    const std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, limit - bytes.size());
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return hdl_engine::Error{os_error_text(error)};
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::optional<hdl_engine::lexer::Language> language_of(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (extension == "v" || extension == "sv" || extension == "vh" || extension == "svh")
    return hdl_engine::lexer::Language::sv;
  if (extension == "vhd" || extension == "vhdl") return hdl_engine::lexer::Language::vhdl;
  return std::nullopt;
}

}  // namespace hdl_app
