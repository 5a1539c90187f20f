// Reading HDL source files.
#include "app/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/workspace_utf8.hpp"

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
