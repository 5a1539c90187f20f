// Starting and stopping external programs through posix_spawn and their supervisor.
#include "app/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/process/supervision.hpp"

extern char** environ;

namespace hdl_app::process {
namespace {

// The supervisor's own start: a group of its own, away from the terminal's signals, with every
// signal at its default (SIGPIPE above all: the desktop ignores it, and an ignored signal
// survives exec) and nothing blocked. It starts each program the same way.
int spawn_supervisor(pid_t& pid, int control, std::uint64_t file_limit) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (int e = posix_spawnattr_init(&attributes)) return e;
  if (int e = posix_spawn_file_actions_init(&actions)) {
    posix_spawnattr_destroy(&attributes);
    return e;
  }
  int e = supervision::own_group_with_default_signals(attributes);
  if (e == 0) e = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (e == 0) e = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (e == 0) e = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // dup2 leaves the new descriptor without close-on-exec; everything else the parent holds is
  // opened with it.
  if (e == 0) e = posix_spawn_file_actions_adddup2(&actions, control, supervision::kControl);
  const std::string limit = std::to_string(file_limit);
  char* argv[] = {const_cast<char*>(supervisor_path().c_str()), const_cast<char*>(limit.c_str()), nullptr};
  // Each program brings its own environment: the supervisor, which may outlast the
  // environment it was started in, keeps none.
  char* no_environment[] = {nullptr};
  if (e == 0) e = posix_spawn(&pid, argv[0], &actions, &attributes, argv, no_environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return e;
}

// One message from the supervisor; none at its socket's end, or, without waiting, when none
// has come. `error` is set when the socket fails.
std::optional<supervision::Message> receive(int control, bool wait, int& error) {
  supervision::Message message{};
  error = 0;
  std::size_t have = 0;
  while (have < sizeof message) {
    const ssize_t got = ::recv(control, reinterpret_cast<char*>(&message) + have, sizeof message - have,
                               wait || have > 0 ? 0 : MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
      return std::nullopt;
    }
    if (got == 0) return std::nullopt;
    have += static_cast<std::size_t>(got);
  }
  return message;
}

bool ending(const supervision::Message& m) {
  return m.kind == supervision::Kind::exited || m.kind == supervision::Kind::killed;
}

Ending ending_of(const std::optional<supervision::Message>& m) {
  Ending e;
  if (m && m->kind == supervision::Kind::exited)
    e.exit_code = m->value;
  else  // killed by a signal, or its supervisor ended first: it did not succeed
    e.signal = m && m->kind == supervision::Kind::killed ? m->value : SIGKILL;
  return e;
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

Supervisor::Supervisor(Supervisor&& other) noexcept
    : file_limit_(other.file_limit_), pid_(other.pid_), control_(other.control_) {
  other.pid_ = -1;
  other.control_ = -1;
}

Supervisor::~Supervisor() { end(); }

int Supervisor::begin() {
  if (pid_ > 0) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  pid_t pid = -1;
  const int e = spawn_supervisor(pid, ends[1], file_limit_);
  ::close(ends[1]);
  if (e != 0) {
    ::close(ends[0]);
    return e;
  }
  pid_ = pid;
  control_ = ends[0];
  return 0;
}

void Supervisor::end() {
  if (pid_ <= 0) return;
  // The socket's end is the supervisor's order to stop whatever runs and to end.
  ::close(control_);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  control_ = -1;
}

std::optional<Child> Supervisor::run(const Launch& launch, StartFailure& failure) {
  failure = StartFailure{};
  if (int e = begin()) {
    failure.error = e;  // the supervisor itself cannot start: no hint about the program
    return std::nullopt;
  }
  // "mode\0directory\0program\0count\0argv...\0environment...\0"
  std::string fields = launch.search_path ? "search" : "exact";
  fields.push_back('\0');
  fields.append(launch.directory ? *launch.directory : "").push_back('\0');
  fields.append(launch.program).push_back('\0');
  fields.append(std::to_string(launch.arguments.size() + 1)).push_back('\0');
  fields.append(launch.name ? *launch.name : launch.program).push_back('\0');
  for (const std::string& a : launch.arguments) fields.append(a).push_back('\0');
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) fields.append(*entry).push_back('\0');
  if (fields.size() > supervision::kLongestRequest) {
    failure.error = E2BIG;
    return std::nullopt;
  }
  int null = -1;
  int streams[3] = {launch.standard_input, launch.standard_output, launch.standard_error};
  if (streams[0] < 0) streams[0] = null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (streams[1] < 0) streams[1] = STDOUT_FILENO;
  if (streams[2] < 0) streams[2] = STDERR_FILENO;
  std::string message(sizeof(std::uint32_t), '\0');
  const auto length = static_cast<std::uint32_t>(fields.size());
  std::memcpy(message.data(), &length, sizeof length);
  message += fields;
  char control[CMSG_SPACE(sizeof streams)] = {};
  iovec data{message.data(), message.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof streams);
  std::memcpy(CMSG_DATA(rights), streams, sizeof streams);
  ssize_t sent;
  while ((sent = ::sendmsg(control_, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  // The rest of a long request follows the part that carried the descriptors.
  std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  while (sent >= 0 && done < message.size()) {
    sent = ::send(control_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) sent = 0;
    if (sent > 0) done += static_cast<std::size_t>(sent);
  }
  if (null >= 0) ::close(null);
  int error = 0;
  const auto told = sent >= 0 ? receive(control_, true, error) : std::nullopt;
  if (!told || told->kind != supervision::Kind::started) {
    if (!told) end();  // gone: the next run starts another
    failure.error = told ? told->value : (error != 0 ? error : EIO);
    // The work directory exists when the caller starts a program, so a missing file is the
    // program itself.
    failure.not_found = told && told->kind == supervision::Kind::start_failed && told->value == ENOENT;
    return std::nullopt;
  }
  return Child(this, static_cast<pid_t>(told->value));
}

std::optional<Child> Child::start(const Launch& launch, StartFailure& failure) {
  auto supervisor = std::make_unique<Supervisor>(launch.file_limit);
  auto child = supervisor->run(launch, failure);
  if (!child) return std::nullopt;
  child->owned_ = std::move(supervisor);
  return child;
}

Child::Child(Child&& other) noexcept
    : supervisor_(other.supervisor_), owned_(std::move(other.owned_)), program_(other.program_) {
  other.supervisor_ = nullptr;
}

Child::~Child() { kill(); }

std::optional<Ending> Child::poll(int& error) {
  error = 0;
  if (supervisor_ == nullptr) return std::nullopt;
  const auto told = receive(supervisor_->control_, false, error);
  if (error != 0) return std::nullopt;
  if (!told) {
    // Nothing yet, or the supervisor is gone (its socket has ended, and so has the program).
    pollfd gone{supervisor_->control_, POLLIN, 0};
    if (::poll(&gone, 1, 0) <= 0 || (gone.revents & (POLLIN | POLLHUP)) == 0) return std::nullopt;
    char peek;
    if (::recv(supervisor_->control_, &peek, 1, MSG_PEEK | MSG_DONTWAIT) != 0) return std::nullopt;
    supervisor_->end();
    supervisor_ = nullptr;
    return ending_of(std::nullopt);
  }
  if (!ending(*told)) return std::nullopt;
  supervisor_ = nullptr;
  return ending_of(told);
}

void Child::wait(int at_most) {
  if (supervisor_ == nullptr) return;
  // The supervisor tells the ending as soon as the program and its descendants are gone.
  pollfd told{supervisor_->control_, POLLIN, 0};
  while (::poll(&told, 1, at_most) < 0 && errno == EINTR) {
  }
}

void Child::kill() {
  if (supervisor_ != nullptr) {
    const std::uint32_t stop = 0;
    ::send(supervisor_->control_, &stop, sizeof stop, MSG_NOSIGNAL);
    // Its ending comes once everything is stopped and reaped; the socket's end if it is gone.
    int error = 0;
    std::optional<supervision::Message> told;
    do {
      told = receive(supervisor_->control_, true, error);
    } while (told && !ending(*told));
    if (!told) supervisor_->end();
    supervisor_ = nullptr;
  }
  owned_.reset();
}

}  // namespace hdl_app::process
