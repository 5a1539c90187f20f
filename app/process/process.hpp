// Starting external programs: the one place where the application core does it. An argument
// vector, never a shell; every program leads a process group of its own under a supervising
// process (hdl-vorlen-supervisor) that is the subreaper of everything the program starts, so
// that nothing it started outlives the run: not its group, and not a descendant that left the
// group or the session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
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

class Supervisor;

class Child {
 public:
  // Starts the program with every signal (SIGPIPE above all) at its default action and an
  // empty signal mask, whatever the caller ignores or blocks, under a supervisor of its own.
  // Returns once the program has started or failed to.
  static std::optional<Child> start(const Launch& launch, StartFailure& failure);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();  // a program still running is killed with every descendant and waited for

  // Without waiting: its ending once it has ended and every descendant it left has been
  // killed and reaped, none while it runs; a failed query sets `error`.
  std::optional<Ending> poll(int& error);
  // Waits at most `at_most` milliseconds, and less once the program has ended.
  void wait(int at_most);
  // Kills the program and every descendant, and waits until they are reaped; failures are
  // ignored.
  void kill();

  pid_t pid() const { return program_; }

 private:
  friend class Supervisor;
  Child(Supervisor* supervisor, pid_t program) : supervisor_(supervisor), program_(program) {}
  Supervisor* supervisor_ = nullptr;  // null once the ending is known
  std::unique_ptr<Supervisor> owned_;  // the supervisor of a program started on its own
  pid_t program_ = -1;
};

// One supervising process (hdl-vorlen-supervisor) for programs run one after another, such as
// the tools of one simulation: it is started with the first and ends with this object. Every
// program leads a process group of its own; the supervisor is the subreaper of everything
// below it and stops and reaps every descendant when a program's run ends.
class Supervisor {
 public:
  // `file_limit` for every program it runs (0: none).
  explicit Supervisor(std::uint64_t file_limit = 0) : file_limit_(file_limit) {}
  Supervisor(Supervisor&& other) noexcept;
  Supervisor& operator=(Supervisor&&) = delete;
  Supervisor(const Supervisor&) = delete;
  ~Supervisor();

  // Starts the program (launch.file_limit aside: the supervisor's own holds); one at a time.
  std::optional<Child> run(const Launch& launch, StartFailure& failure);

 private:
  friend class Child;
  int begin();  // starts the supervising process when none runs; 0 or the error number
  void end();   // closes the socket and waits for the supervising process
  std::uint64_t file_limit_;
  pid_t pid_ = -1;
  int control_ = -1;  // our end of its control socket
};

// Where the supervising process is: beside the running program when it is there, else where
// the build put it.
const std::string& supervisor_path();

}  // namespace hdl_app::process
