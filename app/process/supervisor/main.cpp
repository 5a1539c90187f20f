// hdl-vorlen-supervisor: runs programs for the application, one after another, and makes sure
// that nothing a program starts outlives its run. It is the child subreaper of everything
// below it, so a descendant that leaves its process group or session (setsid, a double fork)
// is re-parented here rather than to init; when the program ends, or the application asks it
// to stop (a limit, a cancel) or closes the control socket (the application's own end), every
// remaining descendant is killed and reaped before the ending is reported.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/process/supervision.hpp"

extern char** environ;

namespace {

using hdl_app::process::supervision::Kind;
using hdl_app::process::supervision::kControl;
using hdl_app::process::supervision::Message;

void tell(Kind kind, int value) {
  const Message message{kind, value};
  // The peer may be gone already; nothing is left to tell then.
  while (::send(kControl, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// The process ids of this process's children, read from the kernel's list of them, or from
// every process's parent when the kernel keeps no such list.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", self, self);
  if (const int fd = ::open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    for (const char* p = text.c_str(); *p;) {
      char* end = nullptr;
      const long pid = std::strtol(p, &end, 10);
      if (end == p) break;
      if (pid > 0) found.push_back(static_cast<pid_t>(pid));
      p = end;
    }
    return found;
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t got = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (got <= 0) continue;
    stat[got] = '\0';
    // "pid (name) state parent ...": the name may hold anything, so read after its last ')'.
    const char* close = std::strrchr(stat, ')');
    if (close == nullptr) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
      found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

// Kills every descendant and reaps it. A descendant whose parent dies is re-parented here,
// so killing the children over and over until none is left reaches the whole tree; a killed
// process cannot start another. Notes the program's own ending when it is reaped here.
void stop_everything(pid_t program, int& status, bool& ended) {
  while (true) {
    if (program > 0) ::kill(-program, SIGKILL);
    for (const pid_t child : children()) {
      ::kill(child, SIGKILL);
      ::kill(-child, SIGKILL);  // its group, when it leads one
    }
    int s = 0;
    const pid_t reaped = ::waitpid(-1, &s, __WALL);
    if (reaped < 0) {
      if (errno == EINTR) continue;
      return;  // ECHILD: nothing is left
    }
    if (reaped == program && !ended) {
      status = s;
      ended = true;
    }
  }
}

int spawn(pid_t& pid, bool search, const char* program, char** argv) {
  posix_spawnattr_t attributes;
  if (int e = posix_spawnattr_init(&attributes)) return e;
  int e = hdl_app::process::supervision::own_group_with_default_signals(attributes);
  if (e == 0)
    e = search ? posix_spawnp(&pid, program, nullptr, &attributes, argv, environ)
               : posix_spawn(&pid, program, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return e;
}

// Standard streams of this process that the program now holds alone, so that a pipe ends
// with the program and its descendants.
void release_standard_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::close(null);
}

// Exactly `size` bytes, or false at the socket's end or on a failure.
bool receive_exactly(void* into, std::size_t size) {
  char* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::recv(kControl, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

struct Request {
  std::uint32_t length = 0;  // 0: stop
  std::vector<char> fields;
  int streams[3] = {-1, -1, -1};
};

// The next request with its three descriptors; none at the socket's end.
std::optional<Request> receive_request() {
  Request request;
  char control[CMSG_SPACE(sizeof(int) * 3)];
  iovec data{&request.length, sizeof request.length};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = ::recvmsg(kControl, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int) * 3))
      std::memcpy(request.streams, CMSG_DATA(c), sizeof(int) * 3);
  }
  if (got < static_cast<ssize_t>(sizeof request.length) &&
      !receive_exactly(reinterpret_cast<char*>(&request.length) + got, sizeof request.length - static_cast<std::size_t>(got)))
    return std::nullopt;
  if (request.length > hdl_app::process::supervision::kLongestRequest) return std::nullopt;
  request.fields.resize(request.length);
  if (request.length > 0 && !receive_exactly(request.fields.data(), request.length)) return std::nullopt;
  return request;
}

// Runs one requested program to its end, or until it is stopped; false once the socket has
// ended (everything is stopped then too).
bool run(Request& request, int child_events, int home) {
  // "mode\0directory\0program\0count\0argv...\0environment...\0"
  std::vector<char*> fields;
  for (std::size_t at = 0; at < request.fields.size();) {
    fields.push_back(request.fields.data() + at);
    at += std::strlen(request.fields.data() + at) + 1;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (request.streams[fd] >= 0) {
      ::dup2(request.streams[fd], fd);
      ::close(request.streams[fd]);
    }
  }
  const std::size_t count = fields.size() >= 4 ? std::strtoul(fields[3], nullptr, 10) : 0;
  if (fields.size() < 4 || count < 1 || count > fields.size() - 4) {
    release_standard_streams();
    tell(Kind::start_failed, EINVAL);
    return true;
  }
  const bool search = std::string_view(fields[0]) == "search";
  if (*fields[1] != '\0' ? ::chdir(fields[1]) != 0 : ::fchdir(home) != 0) {
    const int e = errno;
    release_standard_streams();
    tell(Kind::start_failed, e);
    return true;
  }
  std::vector<char*> argv(fields.begin() + 4, fields.begin() + 4 + static_cast<std::ptrdiff_t>(count));
  argv.push_back(nullptr);
  std::vector<char*> environment(fields.begin() + 4 + static_cast<std::ptrdiff_t>(count), fields.end());
  environment.push_back(nullptr);
  // The program's environment, so that a search for it goes along its own search path.
  environ = environment.data();
  pid_t pid = -1;
  const int e = spawn(pid, search, fields[2], argv.data());
  environ = nullptr;
  release_standard_streams();
  if (e != 0) {
    tell(Kind::start_failed, e);
    return true;
  }
  tell(Kind::started, pid);

  int status = 0;
  bool ended = false;
  bool alive = true;  // the socket
  pollfd watched[2] = {{kControl, POLLIN, 0}, {child_events, POLLIN, 0}};
  while (!ended) {
    if (::poll(watched, child_events >= 0 ? 2 : 1, child_events >= 0 ? -1 : 5) < 0 && errno != EINTR) break;
    if (watched[0].revents != 0) {
      // A stop, anything else, or the socket's end: stop now.
      std::uint32_t order = 0;
      alive = receive_exactly(&order, sizeof order);
      break;
    }
    if (child_events >= 0) {
      signalfd_siginfo info;
      while (::read(child_events, &info, sizeof info) > 0) {
      }
    }
    // Orphans re-parented here that end on their own are reaped as they go.
    int s = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(-1, &s, WNOHANG | __WALL)) > 0) {
      if (reaped == pid) {
        status = s;
        ended = true;
      }
    }
  }
  stop_everything(pid, status, ended);
  if (ended && WIFEXITED(status))
    tell(Kind::exited, WEXITSTATUS(status));
  else
    tell(Kind::killed, ended && WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL);
  return alive;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || ::fcntl(kControl, F_SETFD, FD_CLOEXEC) != 0) return 125;
  const unsigned long long file_limit = std::strtoull(argv[1], nullptr, 10);

  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_signal, nullptr);
  const int child_events = ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);
  if (file_limit > 0) {
    // Inherited by every program and everything it starts: no file they write grows past the
    // limit, and a crash leaves no core file behind.
    const rlimit size{file_limit, file_limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
  }
  // Where programs run that name no directory of their own.
  const int home = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);

  while (auto request = receive_request()) {
    // A stop that comes when nothing runs any more is answered by the ending already told.
    if (request->length == 0) {
      for (int fd : request->streams)
        if (fd >= 0) ::close(fd);
      continue;
    }
    if (!run(*request, child_events, home)) break;
  }
  return 0;
}
