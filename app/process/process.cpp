// Starting and stopping external programs through posix_spawn and their supervisor.
#include "app/process/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/process/supervision.hpp"

extern char** environ;

namespace hdl_app::process {
namespace {

// Releases the spawn attributes and file actions on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  bool has_attributes = false;
  bool has_actions = false;
  ~SpawnSetup() {
    if (has_actions) posix_spawn_file_actions_destroy(&actions);
    if (has_attributes) posix_spawnattr_destroy(&attributes);
  }
};

int prepare(SpawnSetup& setup, const Launch& launch, int control) {
  if (int e = posix_spawnattr_init(&setup.attributes)) return e;
  setup.has_attributes = true;
  if (int e = posix_spawn_file_actions_init(&setup.actions)) return e;
  setup.has_actions = true;
  // The supervisor leads a group of its own, away from the terminal's signals, with every
  // signal at its default, SIGPIPE above all (the desktop ignores it, and an ignored signal
  // survives exec), and nothing blocked. It starts the program the same way.
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t empty;
  sigemptyset(&empty);
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (int e = posix_spawnattr_setflags(&setup.attributes, flags)) return e;
  if (int e = posix_spawnattr_setpgroup(&setup.attributes, 0)) return e;
  if (int e = posix_spawnattr_setsigdefault(&setup.attributes, &defaults)) return e;
  if (int e = posix_spawnattr_setsigmask(&setup.attributes, &empty)) return e;
  if (launch.standard_input >= 0) {
    if (int e = posix_spawn_file_actions_adddup2(&setup.actions, launch.standard_input, STDIN_FILENO))
      return e;
  } else if (int e = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return e;
  }
  // dup2 leaves the new descriptors without close-on-exec; everything else the parent holds
  // is opened with it.
  if (launch.standard_output >= 0)
    if (int e = posix_spawn_file_actions_adddup2(&setup.actions, launch.standard_output, STDOUT_FILENO))
      return e;
  if (launch.standard_error >= 0)
    if (int e = posix_spawn_file_actions_adddup2(&setup.actions, launch.standard_error, STDERR_FILENO))
      return e;
  if (int e = posix_spawn_file_actions_adddup2(&setup.actions, control, supervision::kControl)) return e;
  if (launch.directory)
    if (int e = posix_spawn_file_actions_addchdir_np(&setup.actions, launch.directory->c_str())) return e;
  return 0;
}

// One message from the supervisor; none when it has ended without one. Waits only when
// `wait` is set.
std::optional<supervision::Message> receive(int control, bool wait) {
  supervision::Message message{};
  ssize_t got;
  while ((got = ::recv(control, &message, sizeof message, wait ? 0 : MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof message)) return std::nullopt;
  return message;
}

}  // namespace

const std::string& supervisor_path() {
  static const std::string path = [] {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const std::string beside = (self.parent_path() / "hdl-vorlen-supervisor").string();
      if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    return std::string(HDL_SUPERVISOR_PATH);
  }();
  return path;
}

std::optional<Child> Child::start(const Launch& launch, StartFailure& failure) {
  failure = StartFailure{};
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    failure.error = errno;
    return std::nullopt;
  }
  const int control = ends[0];
  SpawnSetup setup;
  if (int e = prepare(setup, launch, ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    failure.error = e;
    return std::nullopt;
  }
  const std::string file_limit = std::to_string(launch.file_limit);
  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + supervision::kFirstProgramArgument + 3);
  argv.push_back(const_cast<char*>(supervisor_path().c_str()));
  argv.push_back(const_cast<char*>(launch.search_path ? "search" : "exact"));
  argv.push_back(const_cast<char*>(file_limit.c_str()));
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  argv.push_back(const_cast<char*>(launch.name ? launch.name->c_str() : launch.program.c_str()));
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t supervisor = -1;
  const int e = posix_spawn(&supervisor, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  ::close(ends[1]);
  if (e != 0) {
    ::close(control);
    failure.error = e;  // the supervisor itself is missing: no hint about the program
    return std::nullopt;
  }
  Child child(supervisor, control, -1);
  const auto told = receive(control, true);
  if (!told || told->kind != supervision::Kind::started) {
    child.reap();
    failure.error = told ? told->value : EIO;
    // The work directory exists when the caller starts a program, so a missing file is the
    // program itself.
    failure.not_found = told && told->value == ENOENT;
    return std::nullopt;
  }
  child.program_ = static_cast<pid_t>(told->value);
  return child;
}

Child::Child(Child&& other) noexcept
    : supervisor_(other.supervisor_), control_(other.control_), program_(other.program_) {
  other.supervisor_ = -1;
  other.control_ = -1;
}

Child::~Child() {
  if (supervisor_ > 0) kill();
}

// Waits for the supervisor, which reports how the program ended once nothing of it is left.
Ending Child::reap() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(supervisor_), &info, WEXITED) < 0 && errno == EINTR) {
  }
  supervisor_ = -1;
  Ending ending;
  const auto told = control_ >= 0 ? receive(control_, false) : std::nullopt;
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  if (told && told->kind == supervision::Kind::exited) {
    ending.exit_code = told->value;
  } else {
    // Killed by a signal, or stopped before it ended: it did not succeed.
    ending.signal = told && told->kind == supervision::Kind::killed ? told->value : SIGKILL;
  }
  return ending;
}

std::optional<Ending> Child::poll(int& error) {
  error = 0;
  if (supervisor_ <= 0) return std::nullopt;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(supervisor_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno == EINTR) return std::nullopt;
    error = errno;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;
  return reap();
}

void Child::kill() {
  if (supervisor_ <= 0) return;
  // Our end closing is the supervisor's order to stop everything.
  ::shutdown(control_, SHUT_RDWR);
  reap();
}

}  // namespace hdl_app::process
