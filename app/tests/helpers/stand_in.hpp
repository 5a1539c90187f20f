// What the stand-in programs of the tests share: whole writes, and waiting for ever.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Leaves two processes that escape the caller's process group and outlive it: one in a
// session of its own (setsid), and one re-parented by a double fork. Both keep the standard
// streams open; their process ids are appended to `pids` before this returns.
inline void leave_escapees(const std::string& pids) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(3);
  const auto record_and_stay = [&] {
    ::close(ready[0]);
    FILE* out = std::fopen(pids.c_str(), "a");
    if (out) {
      std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
      std::fclose(out);
    }
    ::close(ready[1]);
    forever();
  };
  if (::fork() == 0) {
    ::setsid();
    record_and_stay();
  }
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::fork() == 0) record_and_stay();
    ::_exit(0);
  }
  ::close(ready[1]);
  char done = 0;
  while (::read(ready[0], &done, 1) != 0) {  // both have closed their end once recorded
  }
  ::close(ready[0]);
  int status = 0;
  ::waitpid(middle, &status, 0);
}

}  // namespace stand_in
