// Starting and stopping external programs through posix_spawn.
#include "app/process/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

int prepare(SpawnSetup& setup, const Launch& launch) {
  if (int e = posix_spawnattr_init(&setup.attributes)) return e;
  setup.has_attributes = true;
  if (int e = posix_spawn_file_actions_init(&setup.actions)) return e;
  setup.has_actions = true;
  // A group of its own (led by the child), so that one kill reaches everything it starts.
  // Every signal at its default, SIGPIPE above all (the desktop ignores it, and an ignored
  // signal survives exec), and nothing blocked.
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
  if (launch.directory)
    if (int e = posix_spawn_file_actions_addchdir_np(&setup.actions, launch.directory->c_str())) return e;
  return 0;
}

}  // namespace

std::optional<Child> Child::start(const Launch& launch, StartFailure& failure) {
  failure = StartFailure{};
  SpawnSetup setup;
  if (int e = prepare(setup, launch)) {
    failure.error = e;
    return std::nullopt;
  }
  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + 2);
  argv.push_back(const_cast<char*>(launch.name ? launch.name->c_str() : launch.program.c_str()));
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int e = launch.search_path
                    ? posix_spawnp(&pid, launch.program.c_str(), &setup.actions, &setup.attributes,
                                   argv.data(), environ)
                    : posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attributes,
                                  argv.data(), environ);
  if (e != 0) {
    failure.error = e;
    // The work directory exists when the caller starts a program, so a missing file is the
    // program itself.
    failure.not_found = e == ENOENT;
    return std::nullopt;
  }
  return Child(pid);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Child::~Child() {
  if (pid_ > 0) kill();
}

Ending Child::reap() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  Ending ending;
  // A program killed by a signal has no exit code: it did not succeed.
  if (info.si_code == CLD_EXITED)
    ending.exit_code = info.si_status;
  else
    ending.signal = info.si_status;
  return ending;
}

std::optional<Ending> Child::poll(int& error) {
  error = 0;
  if (pid_ <= 0) return std::nullopt;
  siginfo_t info{};
  // Looked at without reaping, so that the group id cannot be taken by another process
  // before the group is killed.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno == EINTR) return std::nullopt;
    error = errno;
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;
  // Whatever it left running in its group goes with it.
  ::kill(-pid_, SIGKILL);
  return reap();
}

void Child::kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  reap();
}

}  // namespace hdl_app::process
