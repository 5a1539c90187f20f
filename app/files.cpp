// Reading HDL source files.
#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/workspace/utf8.hpp"

namespace hdl_app {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

bool is_utf8(std::string_view bytes) { return !hdl_engine::utf8_error(bytes).has_value(); }

namespace {

constexpr const char* kNotRegular = "The path is not a regular file.";

bool special(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

// Opens a file for reading without ever waiting: a FIFO, socket or device is refused before
// it is opened (opening a socket fails with a text that says less, and opening a FIFO or
// device could wait), and again on the open file, which may have been replaced in between.
// The descriptor, or the sentence.
hdl_engine::Result<int> open_for_reading(const std::string& path, struct stat& info) {
  if (::stat(path.c_str(), &info) == 0 && special(info.st_mode)) return hdl_engine::Error{kNotRegular};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return hdl_engine::Error{os_error_text(errno)};
  if (::fstat(fd, &info) != 0 || special(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    if (special(info.st_mode)) return hdl_engine::Error{kNotRegular};
    return hdl_engine::Error{os_error_text(error)};
  }
  return fd;
}

// Reads to the end, or to `limit` bytes; past `limit`, or when the text cannot be held, the
// failure is the system's text for memory that cannot be had.
hdl_engine::Result<std::string> read_all(int fd, std::uint64_t size_hint, std::uint64_t limit, bool past_limit_fails) {
  std::string bytes;
  try {
    if (size_hint <= limit) bytes.reserve(static_cast<std::size_t>(size_hint));
    char buffer[65536];
    while (bytes.size() < limit || past_limit_fails) {
      const std::uint64_t want = past_limit_fails ? sizeof buffer
                                                  : std::min<std::uint64_t>(sizeof buffer, limit - bytes.size());
      const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(want));
      if (got < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return hdl_engine::Error{os_error_text(error)};
      }
      if (got == 0) break;
      if (past_limit_fails && bytes.size() + static_cast<std::uint64_t>(got) > limit) throw std::bad_alloc();
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return hdl_engine::Error{os_error_text(ENOMEM)};
  } catch (const std::length_error&) {
    ::close(fd);
    return hdl_engine::Error{os_error_text(ENOMEM)};
  }
  ::close(fd);
  return bytes;
}

// What one text in memory may take: the machine's physical memory.
std::uint64_t holdable_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace

hdl_engine::Result<std::string> read_utf8_file(const std::string& path) {
  struct stat info{};
  auto fd = open_for_reading(path, info);
  if (!fd.ok()) return hdl_engine::Error{fd.error()};
  // A file larger than memory is refused before anything is taken for it.
  const std::uint64_t limit = holdable_bytes();
  const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (size > limit) {
    ::close(fd.value());
    return hdl_engine::Error{os_error_text(ENOMEM)};
  }
  auto text = read_all(fd.value(), size, limit, true);
  if (!text.ok()) return text;
  if (!is_utf8(text.value())) return hdl_engine::Error{"stream did not contain valid UTF-8"};
  return text;
}

hdl_engine::Result<std::string> read_bounded(const std::string& path, std::uint64_t limit) {
  struct stat info{};
  auto fd = open_for_reading(path, info);
  if (!fd.ok()) return hdl_engine::Error{fd.error()};
  const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : limit + 1;
  return read_all(fd.value(), size, limit, false);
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
