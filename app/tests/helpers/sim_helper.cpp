// A stand-in simulator for the runner's tests; its first argument says how it behaves.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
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
    // Holds the runner still while it goes over the output limit and the time passes, so
    // that its next pass finds both limits over.
    const pid_t runner = ::getppid();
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
