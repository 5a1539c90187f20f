// What the supervising process and the program that starts it say to each other over the
// socket it is given as descriptor 3.
//
// The supervisor's only argument is the largest file its programs may write, in bytes ("0":
// no limit). It then runs programs one after another, each on a request: a 32-bit length and
// that many bytes of NUL-separated fields ("search" or "exact", the working directory or
// nothing for the supervisor's own, the program, the number of entries of its argument vector
// in decimal, those entries from argv[0] on, then its environment, one entry a field), sent
// with the program's standard input, output and error as descriptors. The supervisor itself
// starts with an empty environment: each program brings its own, the search path included. A length of 0 while a program
// runs stops it with everything it started. The socket's end stops whatever runs and ends
// the supervisor.
#pragma once

#include <signal.h>
#include <spawn.h>

#include <cstdint>

namespace hdl_app::process::supervision {

inline constexpr int kControl = 3;
// The longest request: a behaviour model's program, 64 arguments of 4096 bytes and an
// environment as large as the system lets a program have, with room.
inline constexpr std::uint32_t kLongestRequest = 4 << 20;

enum class Kind : std::int32_t {
  started = 1,       // value: the program's process id
  start_failed = 2,  // value: the error number of posix_spawn
  exited = 3,        // value: the exit code; every descendant has been stopped and reaped
  killed = 4,        // value: the signal that ended the program; likewise
};

struct Message {
  Kind kind;
  std::int32_t value;
};

// Spawn attributes for a process group of its own with every signal at its default and
// nothing blocked, whatever the starting process ignores or blocks for itself.
inline int own_group_with_default_signals(posix_spawnattr_t& attributes) {
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t empty;
  sigemptyset(&empty);
  int e = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (e == 0) e = posix_spawnattr_setpgroup(&attributes, 0);
  if (e == 0) e = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (e == 0) e = posix_spawnattr_setsigmask(&attributes, &empty);
  return e;
}

}  // namespace hdl_app::process::supervision
