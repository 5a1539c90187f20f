// Temporary files beside their target, named from the system's random source.
#include "app/temporary_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "app/files.hpp"

namespace hdl_app {
namespace {

// Supplies the 64 bits behind each file name, from std::random_device when getrandom fails or
// falls short. A TemporaryFile runs through create, write and finish, and published() is called
// once the file has its final name; fd_ and path_ record what the destructor still has to close
// and unlink.
std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
  std::random_device seed;
  return (std::uint64_t{seed()} << 32) ^ seed();
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<std::string> TemporaryFile::create(const std::string& directory) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Only a name already taken is worth another draw; other errors end the loop at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += ".hdl-vorlen-";
    std::uint64_t bits = random_bits();
    for (int i = 0; i < 16; ++i, bits >>= 4) path += kHex[bits & 15];
    path += ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      path_ = std::move(path);
      return std::nullopt;
    }
    if (errno != EEXIST) return os_error_text(errno);
  }
  return os_error_text(EEXIST);
}

std::optional<std::string> TemporaryFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    // A signal may interrupt the call before a byte is written, and a short write leaves a rest,
    // so the loop goes on until data is empty.
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> TemporaryFile::finish(const std::function<int(int fd)>* flush) {
  const int flushed = flush && *flush ? (*flush)(fd_) : ::fsync(fd_);
  if (flushed != 0) return os_error_text(errno);
  // Given up before close, so that the destructor can't close the same number twice, even when
  // close fails.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return os_error_text(errno);
  return std::nullopt;
}

}  // namespace hdl_app
