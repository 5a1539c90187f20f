// The program's entry: the command line and its modes.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "app/core.hpp"
#include "desktop/headless.hpp"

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

// A one-shot analysis of a large file touches some hundred megabytes of fresh heap, and
// faulting it in 4 KiB pages costs more than the analysis itself. The heap is grown once,
// far enough for such a file, and marked for huge pages; without them nothing changes.
void prepare_heap_for_analysis() {
  constexpr std::size_t kHeap = std::size_t{256} << 20;
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  ::mallopt(M_TOP_PAD, static_cast<int>(kHeap));
  // Large enough that the heap must grow, by the block and the pad.
  void* first = ::malloc(kHeap / 8);
  if (first == nullptr) return;
  auto* start = static_cast<char*>(first);
  auto* end = static_cast<char*>(::sbrk(0));
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  auto aligned = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  if (end != reinterpret_cast<char*>(-1) && reinterpret_cast<std::uintptr_t>(end) > aligned)
    (void)::madvise(reinterpret_cast<void*>(aligned),
                    reinterpret_cast<std::uintptr_t>(end) - aligned, MADV_HUGEPAGE);
  ::free(first);
}

int headless(const std::vector<std::string_view>& args) {
  if (args.size() == 1) {
    hdl_app::ApplicationCore core;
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
    prepare_heap_for_analysis();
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
