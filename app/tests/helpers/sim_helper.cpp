// A stand-in simulator for the runner's tests; its first argument says how it behaves.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app/tests/helpers/stand_in.hpp"

namespace {

using stand_in::forever;
using stand_in::put;

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  long parent = -1;
  std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent);
  return static_cast<pid_t>(parent);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  if (mode == "print") {  // that many bytes on standard output
    put(1, std::string(std::stoul(arg), 'a'));
    return 0;
  }
  if (mode == "say") {
    put(1, arg);
    return 0;
  }
  if (mode == "trace") {  // that many bytes of trace, then a pause
    std::ofstream("trace.vcd") << std::string(std::stoul(arg), 'a');
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
  }
  if (mode == "loop") forever();
  if (mode == "both-limits") {
    // Holds the runner (the parent of its supervisor) still while it goes over the output
    // limit and the time passes, so that its next pass finds both limits over.
    const pid_t runner = parent_of(::getppid());
    ::kill(runner, SIGSTOP);
    put(1, std::string(300'000, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(5100));
    ::kill(runner, SIGCONT);
    forever();
  }
  if (mode == "fail") {
    put(2, "error");
    return 1;
  }
  if (mode == "interleave") {
    put(1, "out 1\n");
    put(2, "err 1\n");
    put(1, "out 2\n");
    put(2, "err 2\n");
    return 0;
  }
  if (mode == "not-utf8") {
    put(1, "ok \xff\xfe");
    return std::atoi(arg.c_str());
  }
  if (mode == "family") {  // a child that loops, both process ids in the file, then loop
    const pid_t child = ::fork();
    if (child == 0) forever();
    std::ofstream(arg) << ::getpid() << ' ' << child << '\n';
    forever();
  }
  if (mode == "write") {  // that many bytes into the named file, then a pause
    FILE* out = std::fopen(arg.c_str(), "wb");
    const std::string chunk(1'048'576, 'w');
    for (unsigned long left = std::stoul(argv[3]); out && left > 0;) {
      const unsigned long now = std::min<unsigned long>(left, chunk.size());
      if (std::fwrite(chunk.data(), 1, now, out) != now) break;
      left -= now;
    }
    if (out) std::fclose(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    put(1, "wrote");
    return 0;
  }
  if (mode == "version") {  // counts its runs in the named file
    std::ofstream(arg, std::ios::app) << "ran\n";
    put(1, "Helper version 1\nbuilt today\n");
    return 0;
  }
  if (mode == "escapees" || mode == "escapees-stay") {
    stand_in::leave_escapees(arg);
    if (mode == "escapees-stay") forever();
    put(1, "left");
    return 0;
  }
  if (mode == "killed") {
    put(1, "dying");
    ::kill(::getpid(), SIGKILL);
    forever();
  }
  if (mode == "signals") {  // how SIGPIPE stands, whether any signal is ignored or blocked
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    bool none_ignored = true;
    bool none_blocked = true;
    for (int s = 1; s < NSIG; ++s) {
      struct sigaction other {};
      if (::sigaction(s, nullptr, &other) == 0 && other.sa_handler == SIG_IGN) none_ignored = false;
      if (sigismember(&blocked, s) == 1) none_blocked = false;
    }
    put(1, std::string(action.sa_handler == SIG_DFL ? "SIGPIPE default" : "SIGPIPE not default") +
               (none_ignored ? ", nothing ignored" : ", something ignored") +
               (none_blocked ? ", nothing blocked" : ", something blocked"));
    return 0;
  }
  if (mode == "where") {
    char buffer[4096];
    put(1, ::getcwd(buffer, sizeof buffer) ? buffer : "?");
    return 0;
  }
  if (mode == "stdin") {  // standard input is empty
    char c;
    put(1, ::read(0, &c, 1) == 0 ? "empty" : "not empty");
    return 0;
  }
  return 2;
}
