// Starting external programs: the one place where the application core does it. An argument
// vector, never a shell; every program leads a process group of its own, and stopping it
// kills the whole group, so nothing it started outlives it.
#pragma once

#include <sys/types.h>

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
  // empty signal mask, whatever the caller ignores or blocks.
  static std::optional<Child> start(const Launch& launch, StartFailure& failure);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();  // a child still running is killed with its group and waited for

  // Without waiting: its ending once it has ended (the group is then killed too and the
  // child reaped), none while it runs; a failed query sets `error`.
  std::optional<Ending> poll(int& error);
  // SIGKILL to the whole group, then waits for the child; failures are ignored.
  void kill();

  pid_t pid() const { return pid_; }

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  Ending reap();
  pid_t pid_ = -1;  // -1 once reaped
};

}  // namespace hdl_app::process
