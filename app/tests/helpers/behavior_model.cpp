// A behaviour model for the runner's tests; its first argument says how it behaves.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/tests/helpers/stand_in.hpp"

namespace {

using stand_in::forever;
using stand_in::put;

constexpr const char* kReply = R"({"protocol":1,"time_ps":0,"outputs":{"y":"1"}})";

std::string take_input() {
  std::string text;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(0, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void pause_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  if (mode == "never-read") forever();
  if (mode == "close-stdin") {  // refuses its request, then answers anyway
    ::close(0);
    pause_ms(300);
    put(1, kReply);
    return 0;
  }
  if (mode == "family") {  // a child that loops, both process ids in the file, then loop
    const pid_t child = ::fork();
    if (child == 0) forever();
    std::ofstream(arg) << ::getpid() << ' ' << child << '\n';
    forever();
  }
  const std::string input = take_input();
  if (mode == "reply") {
    put(1, arg);
    return 0;
  }
  if (mode == "echo") {  // its request, its name and its argument count as outputs
    put(1, R"({"protocol":1,"time_ps":0,"outputs":{"argc":")" + std::to_string(argc) + R"(","argv0":)" +
               quoted(argv[0]) + R"(,"stdin":)" + quoted(input) + "}}");
    return 0;
  }
  if (mode == "sleep") {
    pause_ms(std::stol(arg));
    put(1, kReply);
    return 0;
  }
  if (mode == "fail") {  // the text on standard error, ending with the code
    put(2, argc > 3 ? argv[3] : "");
    return std::atoi(arg.c_str());
  }
  if (mode == "padded") {  // a reply followed by spaces, that many bytes in all
    std::string reply = kReply;
    reply.resize(std::stoul(arg), ' ');
    put(1, reply);
    return 0;
  }
  if (mode == "abort") std::abort();
  if (mode == "touch") {
    std::ofstream(arg) << "ran";
    put(1, kReply);
    return 0;
  }
  if (mode == "escapees" || mode == "escapees-stay") {
    stand_in::leave_escapees(arg);
    if (mode == "escapees-stay") forever();
    put(1, kReply);
    return 0;
  }
  if (mode == "background" || mode == "escape") {
    // A child left running with the standard streams; escaped, it leaves the process group,
    // and the model ends only once it has, or stopping the group could still reach it.
    int left[2];
    if (::pipe(left) != 0) return 3;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(left[0]);
      if (mode == "escape") ::setsid();
      ::close(left[1]);
      pause_ms(10'000);
      return 0;
    }
    ::close(left[1]);
    char done = 0;
    while (::read(left[0], &done, 1) < 0 && errno == EINTR) {
    }
    ::close(left[0]);
    if (!arg.empty()) std::ofstream(arg) << child << '\n';
    put(1, kReply);
    return 0;
  }
  put(2, "unknown mode");
  return 2;
}
