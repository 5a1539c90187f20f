// The local data directory after the XDG base directory rules, and random UUIDs.
#include "desktop/platform/local_data.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

namespace hdl_vorlen_desktop::platform {

hdl_engine::Result<std::string> local_data_dir(std::string_view application_id) {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    // A relative home would put the data wherever the program happened to start.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return hdl_engine::Error{"The local data folder could not be found."};
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + std::string(application_id);
}

std::string random_uuid() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source (it has been there since Linux 3.17): the library's own device.
      std::random_device device;
      for (auto& b : bytes) b = static_cast<unsigned char>(device());
      break;
    }
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 15]);
  }
  return text;
}

}  // namespace hdl_vorlen_desktop::platform
