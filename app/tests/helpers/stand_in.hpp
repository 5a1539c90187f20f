// What the stand-in programs of the tests share: whole writes, and waiting for ever.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace stand_in {

// All of `text`, or exit code 9 when the descriptor takes no more.
inline void put(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) std::exit(9);
    done += static_cast<std::size_t>(wrote);
  }
}

[[noreturn]] inline void forever() {
  while (true) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace stand_in
