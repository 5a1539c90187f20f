// The program's entry: the command line and its modes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.hpp"
#include "desktop/headless.hpp"
#include "desktop/platform/heap.hpp"
#include "desktop/platform/streams.hpp"

namespace hdl_vorlen_desktop {
namespace {

constexpr std::string_view kVersionLine = "HDL Vorlen 0.1.8\n";
constexpr std::string_view kUsage = "Usage: --headless [--analyze FILE | --update-location]\n";

void print(int fd, std::string_view text) { (void)write_all(fd, text); }

// Standard descriptors that the parent left closed are opened onto /dev/null, so that no
// input is empty input and no file opened later lands on them.
void reopen_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

int headless(const std::vector<std::string_view>& args) {
  if (args.size() == 1) {
    // Replies of megabytes come and go with every request: their memory stays with the
    // process instead of being mapped afresh each time, and they leave in large writes.
    platform::prepare_heap_for_large_work();
    platform::widen_pipe(1);
    // A request line naming a model is the caller's own consent to run it.
    hdl_app::ApplicationCore core(std::make_shared<hdl_app::behavior::AllowEvery>());
    if (auto failure = run_headless(core, 0, 1)) {
      print(2, *failure + "\n");
      return 1;
    }
    return 0;
  }
  if (args.size() == 2 && args[1] == "--update-location") {
    print(1, "{\"status\":\"ready\"}\n");
    return 0;
  }
  if (args.size() == 3 && args[1] == "--analyze") {
    platform::prepare_heap_for_large_work();
    platform::widen_pipe(1);
    // Tens of megabytes for a large file: written out a piece at a time.
    const hdl_engine::json::Spill spill = [](std::string& piece) {
      print(1, piece);
      piece.clear();
    };
    auto snapshot = hdl_app::analyze_file_text(std::string(args[2]), &spill);
    if (!snapshot.ok()) {
      print(2, snapshot.error() + "\n");
      return 1;
    }
    std::string& line = snapshot.value();
    line.push_back('\n');
    print(1, line);
    return 0;
  }
  print(2, kUsage);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  reopen_standard_descriptors();
  // A reader that goes away ends the loop with an error, never with a signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    print(2, "Desktop startup failed: The desktop window is not available yet.\n");
    return 1;
  }
  if (args[0] != "--headless") {
    if (args.size() == 1 && args[0] == "--version") {
      print(1, kVersionLine);
      return 0;
    }
    print(2, "Unknown arguments\n");
    return 2;
  }
  return headless(args);
}

}  // namespace hdl_vorlen_desktop

int main(int argc, char** argv) { return hdl_vorlen_desktop::main(argc, argv); }
