// Running simulator programs: one log file for both streams, sizes watched every 10 ms.
#include "app/simulation/runner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "app/files.hpp"
#include "app/process/process.hpp"

namespace hdl_app::simulation {
namespace {

using hdl_engine::Error;
using hdl_engine::Result;

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kTimeLimit = std::chrono::seconds(5);
constexpr off_t kLogLimit = 262'144;
constexpr off_t kTraceLimit = 2'097'152;

constexpr std::string_view kTooLong = "Quick simulation exceeded five seconds; use a smaller scenario or the full simulator";
constexpr std::string_view kTooMuch = "Quick simulation exceeded its output limit";

// Closes a descriptor on every path.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool larger_than(const std::string& path, off_t limit) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_size > limit;
}

// Removes the entry `name` of the directory `parent` with everything below it. Every
// directory is opened without following a link, so a link is removed as a link and nothing
// outside the tree is reached, even when an entry is swapped for a link meanwhile.
void remove_tree_at(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> entries;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") entries.emplace_back(n);
  }
  for (const std::string& entry : entries) remove_tree_at(::dirfd(directory), entry.c_str());
  ::closedir(directory);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& work_directory) {
  const std::string log_path = work_directory + "/tool.log";
  const std::string trace_path = work_directory + "/trace.vcd";
  // One open file description for both streams, so that they land in the order written.
  Descriptor log{::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (log.fd < 0) return Error{os_error_text(errno)};

  process::Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.directory = work_directory;
  launch.standard_output = log.fd;
  launch.standard_error = log.fd;
  process::StartFailure failure;
  // The clock runs from the launch: the program may already be running when start returns.
  const auto started = std::chrono::steady_clock::now();
  auto child = process::Child::start(launch, failure);
  if (!child) {
    if (failure.not_found) {
      if (program == "ghdl") return Error{"Install GHDL on this computer to run VHDL quick simulation."};
      return Error{"Install Icarus Verilog (iverilog and vvp) on this computer to run quick simulation."};
    }
    return Error{"Cannot start " + program + ": " + os_error_text(failure.error)};
  }

  while (true) {
    struct stat info {};
    const bool log_over = ::fstat(log.fd, &info) == 0 && info.st_size > kLogLimit;
    const bool trace_over = larger_than(trace_path, kTraceLimit);
    if (std::chrono::steady_clock::now() - started > kTimeLimit) {
      child->kill();
      return Error{std::string(kTooLong)};
    }
    if (log_over || trace_over) {
      child->kill();
      return Error{std::string(kTooMuch)};
    }
    int error = 0;
    const auto ending = child->poll(error);
    if (error != 0) {
      child->kill();
      return Error{os_error_text(error)};
    }
    if (!ending) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    // Output written between this pass's size checks and the exit counts as well.
    if (::fstat(log.fd, &info) == 0 && info.st_size > kLogLimit) return Error{std::string(kTooMuch)};
    if (larger_than(trace_path, kTraceLimit)) return Error{std::string(kTooMuch)};
    auto text = read_utf8_file(log_path);
    if (!text.ok()) return Error{text.error()};
    if (ending->success()) return std::move(text).value();
    // Killed by a signal or exited with a code other than 0.
    return Error{program + " could not simulate this source:\n" + text.value()};
  }
}

Result<std::string> trace_text(const Result<std::string>& read) {
  if (!read.ok()) return Error{"No simulation waveform was produced: " + read.error()};
  return read.value();
}

Result<WorkDirectory> WorkDirectory::create(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{os_error_text(ec.value())};
  std::string pattern = (temporary / std::string(prefix)).string() + "XXXXXX";
  // mkdtemp fills the six letters or digits and retries collisions itself.
  if (::mkdtemp(pattern.data()) == nullptr) return Error{os_error_text(errno)};
  return WorkDirectory(std::move(pattern));
}

WorkDirectory::WorkDirectory(WorkDirectory&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

WorkDirectory::~WorkDirectory() {
  if (path_.empty()) return;
  remove_tree_at(AT_FDCWD, path_.c_str());
}

std::string WorkDirectory::file(std::string_view name) const { return path_ + "/" + std::string(name); }

Result<bool> write_file(const std::string& path, std::string_view text) {
  Descriptor out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) return Error{os_error_text(errno)};
  while (!text.empty()) {
    const ssize_t wrote = ::write(out.fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (::close(out.fd) != 0) {
    out.fd = -1;
    return Error{os_error_text(errno)};
  }
  out.fd = -1;
  return true;
}

std::string simulator_name(const std::string& version_log) {
  if (version_log.empty()) return "Icarus Verilog";
  std::string first = version_log.substr(0, version_log.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first;
}

}  // namespace hdl_app::simulation
