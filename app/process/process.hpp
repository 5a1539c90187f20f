// Starting external programs: the one place where the application core does it. An argument
// vector, never a shell; every program leads a process group of its own under a supervising
// process (hdl-vorlen-supervisor) that is the subreaper of everything the program starts, so
// that nothing it started outlives the run: not its group, and not a descendant that left the
// group or the session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hdl_app::process {

struct Launch {
  // Found on PATH when `search_path`; otherwise a path the caller has resolved.
  std::string program;
  bool search_path = true;
  // The child's argv[0] when it differs from `program` (the name the user gave a program
  // that was resolved beforehand).
  std::optional<std::string> name;
  std::vector<std::string> arguments;  // after the program name
  std::optional<std::string> directory;  // the child's current directory
  // Descriptors to become the child's standard streams; -1 leaves standard input on the
  // null device and standard output and error as the parent's.
  int standard_input = -1;
  int standard_output = -1;
  int standard_error = -1;
  // The largest file the program and its descendants may write, in bytes (0: no limit); with
  // a limit they also write no core file.
  std::uint64_t file_limit = 0;
};

struct StartFailure {
  bool not_found = false;  // no such program on PATH, or at the resolved path
  int error = 0;           // the operating system's error number
};

// How an ended program ended: an exit code, or the signal that killed it.
struct Ending {
  std::optional<int> exit_code;
  int signal = 0;
  bool success() const { return exit_code && *exit_code == 0; }
};

class Child {
 public:
  // Starts the program with every signal (SIGPIPE above all) at its default action and an
  // empty signal mask, whatever the caller ignores or blocks. Returns once the program has
  // started or failed to.
  static std::optional<Child> start(const Launch& launch, StartFailure& failure);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();  // a program still running is killed with every descendant and waited for

  // Without waiting: its ending once it has ended and every descendant it left has been
  // killed and reaped, none while it runs; a failed query sets `error`.
  std::optional<Ending> poll(int& error);
  // Kills the program and every descendant, and waits until they are reaped; failures are
  // ignored.
  void kill();

  pid_t pid() const { return program_; }

 private:
  Child(pid_t supervisor, int control, pid_t program)
      : supervisor_(supervisor), control_(control), program_(program) {}
  Ending reap();
  pid_t supervisor_ = -1;  // -1 once reaped
  int control_ = -1;       // our end of the supervisor's control socket
  pid_t program_ = -1;
};

// Where the supervising process is: beside the running program when it is there, else where
// the build put it.
const std::string& supervisor_path();

}  // namespace hdl_app::process
