// What the supervising process and the program that starts it say to each other over the
// socket it is given as descriptor 3.
#pragma once

#include <cstdint>

namespace hdl_app::process::supervision {

// The supervisor's end of the control socket. Its peer closing it (or ending) stops the run.
inline constexpr int kControl = 3;

enum class Kind : std::int32_t {
  started = 1,      // value: the program's process id
  start_failed = 2, // value: the error number of posix_spawn
  exited = 3,       // value: the exit code; every descendant has been stopped and reaped
  killed = 4,       // value: the signal that ended the program; likewise
};

struct Message {
  Kind kind;
  std::int32_t value;
};

// The supervisor's arguments, after its own name: "search" or "exact" (whether the program
// is looked up on PATH), the largest file its programs may write in bytes ("0": no limit),
// the program, the name it is given as argv[0], then its arguments.
inline constexpr int kFirstProgramArgument = 3;

}  // namespace hdl_app::process::supervision
