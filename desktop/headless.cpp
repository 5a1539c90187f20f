// The headless request loop.
#include "desktop/headless.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/files.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_vorlen_desktop {
namespace {

// Nothing but Unicode white space (the input is already known to be UTF-8).
bool is_blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (!hdl_engine::unicode::is_white_space(hdl_engine::unicode::decode_utf8(line, i))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return hdl_app::os_error_text(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return std::nullopt;
}

std::optional<std::string> run_headless(hdl_app::ApplicationCore& core, int input, int output) {
  std::string pending;      // bytes read and not yet handled
  std::size_t start = 0;    // where the next line begins in `pending`
  std::size_t scanned = 0;  // how far `pending` is known to hold no line feed
  bool ended = false;
  char buffer[65536];
  while (true) {
    std::size_t feed = pending.find('\n', scanned);
    while (feed == std::string::npos && !ended) {
      scanned = pending.size();
      if (start > 0 && start * 2 >= pending.size()) {
        pending.erase(0, start);
        scanned -= start;
        start = 0;
      }
      ssize_t got = ::read(input, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return hdl_app::os_error_text(errno);
      }
      if (got == 0) {
        ended = true;
      } else {
        pending.append(buffer, static_cast<std::size_t>(got));
        feed = pending.find('\n', scanned);
      }
    }
    const std::size_t end = feed == std::string::npos ? pending.size() : feed + 1;
    if (end == start) return std::nullopt;  // the input has ended
    std::string_view line(pending.data() + start, end - start);
    start = end;
    scanned = end;
    if (!hdl_app::is_utf8(line)) return std::string("stream did not contain valid UTF-8");
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (is_blank(line)) continue;
    std::string reply = core.request(line);
    reply.push_back('\n');
    // Each reply is written whole before the next line is read, so a driver may wait for it.
    if (auto failure = write_all(output, reply)) return failure;
  }
}

}  // namespace hdl_vorlen_desktop
