// The headless request loop.
#include "desktop/headless.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/files.hpp"
#include "engine/workspace/reply.hpp"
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

// The reply and its line feed in one write where the pipe takes them, else in parts.
std::optional<std::string> write_line(int fd, std::string_view bytes) {
  static const char kFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(bytes.data()), bytes.size()},
                    {const_cast<char*>(&kFeed), 1}};
  ssize_t wrote;
  do {
    wrote = ::writev(fd, parts, 2);
  } while (wrote < 0 && errno == EINTR);
  if (wrote < 0) return hdl_app::os_error_text(errno);
  const auto done = static_cast<std::size_t>(wrote);
  if (done > bytes.size()) return std::nullopt;
  if (auto failure = write_all(fd, bytes.substr(done))) return failure;
  return write_all(fd, std::string_view(&kFeed, 1));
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
  return run_headless([&core](std::string_view line) { return core.request(line); }, input, output);
}

std::optional<std::string> run_headless(const HeadlessAnswer& answer, int input, int output) {
  // Reads go straight into the bytes not yet handled, which keep their room from line to line:
  // a request of a megabyte is read without a copy aside, and the next one without growing.
  constexpr std::size_t kRead = 65536;
  std::string pending;      // bytes read and not yet handled, then room for the next read
  std::size_t size = 0;     // how many bytes of `pending` were read
  std::size_t start = 0;    // where the next line begins in `pending`
  std::size_t scanned = 0;  // how far `pending` is known to hold no line feed
  bool ended = false;
  auto find_feed = [&] {
    const void* at = std::memchr(pending.data() + scanned, '\n', size - scanned);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - pending.data())
              : std::string::npos;
  };
  while (true) {
    std::size_t feed = find_feed();
    while (feed == std::string::npos && !ended) {
      scanned = size;
      // What is left of a line moves to the front once the lines before it are the larger part.
      if (start > 0 && start * 2 >= size) {
        std::memmove(pending.data(), pending.data() + start, size - start);
        size -= start;
        scanned -= start;
        start = 0;
      }
      if (pending.size() < size + kRead) pending.resize(std::max(size + kRead, 2 * pending.size()));
      ssize_t got = ::read(input, pending.data() + size, pending.size() - size);
      if (got < 0) {
        if (errno == EINTR) continue;
        return hdl_app::os_error_text(errno);
      }
      if (got == 0) {
        ended = true;
      } else {
        size += static_cast<std::size_t>(got);
        feed = find_feed();
      }
    }
    const std::size_t end = feed == std::string::npos ? size : feed + 1;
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
    // Each reply is written whole, its line feed beside it rather than appended to a copy,
    // before the next line is read, so a driver may wait for it.
    std::string reply;
    bool answered = true;
    try {
      reply = answer(line);
    } catch (...) {
      answered = false;
    }
    const std::string_view text = answered ? std::string_view(reply) : hdl_engine::kEngineFailureReply;
    if (auto failure = write_line(output, text)) return failure;
  }
}

}  // namespace hdl_vorlen_desktop
