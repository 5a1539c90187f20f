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
#include <optional>
#include <system_error>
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
// Everything the programs write into the work directory together, and any one file they
// write anywhere (a resource limit on them): far above what a preview's compiled design and
// traces need, and far below what fills a disk.
constexpr off_t kWorkLimitMiB = 64;
constexpr off_t kWorkLimit = kWorkLimitMiB * 1'048'576;

constexpr std::string_view kTooLong = "Quick simulation exceeded five seconds; use a smaller scenario or the full simulator";
constexpr std::string_view kTooMuch = "Quick simulation exceeded its output limit";

std::string wrote_too_much() {
  return "The simulation wrote more than " + std::to_string(kWorkLimitMiB) + " MiB.";
}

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

// The bytes of every file below the directory, links not followed; stops counting past
// `limit`. Entries that vanish while it looks are skipped.
off_t total_size(const std::string& directory, off_t limit) {
  off_t total = 0;
  std::vector<int> pending;
  const int top = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top >= 0) pending.push_back(top);
  while (!pending.empty()) {
    const int fd = pending.back();
    pending.pop_back();
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || total > limit) continue;
      struct stat info {};
      if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        const int below = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) pending.push_back(below);
      } else {
        total += info.st_size;
      }
    }
    ::closedir(listing);
  }
  return total;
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

process::Supervisor simulation_tools() {
  // One byte past the limit, so that a file stopped there counts as more than the limit.
  return process::Supervisor(static_cast<std::uint64_t>(kWorkLimit) + 1);
}

Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& work_directory) {
  process::Supervisor tools = simulation_tools();
  return run_tool(tools, program, arguments, work_directory);
}

Result<std::string> run_tool(process::Supervisor& tools, const std::string& program,
                             const std::vector<std::string>& arguments, const std::string& work_directory,
                             const Generation* generation) {
  if (superseded(generation)) return Error{std::string(kSuperseded)};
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
  auto child = tools.run(launch, failure);
  if (!child) {
    if (failure.not_found) {
      if (program == "ghdl") return Error{"Install GHDL on this computer to run VHDL quick simulation."};
      return Error{"Install Icarus Verilog (iverilog and vvp) on this computer to run quick simulation."};
    }
    return Error{"Cannot start " + program + ": " + os_error_text(failure.error)};
  }

  while (true) {
    if (superseded(generation)) {
      child->kill();
      return Error{std::string(kSuperseded)};
    }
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
    if (total_size(work_directory, kWorkLimit) > kWorkLimit) {
      child->kill();
      return Error{wrote_too_much()};
    }
    int error = 0;
    const auto ending = child->poll(error);
    if (error != 0) {
      child->kill();
      return Error{os_error_text(error)};
    }
    if (!ending) {
      // The next pass comes after the poll interval, or at once when the program ends.
      child->wait(static_cast<int>(kPoll.count()));
      continue;
    }
    // Output written between this pass's size checks and the exit counts as well.
    if (::fstat(log.fd, &info) == 0 && info.st_size > kLogLimit) return Error{std::string(kTooMuch)};
    if (larger_than(trace_path, kTraceLimit)) return Error{std::string(kTooMuch)};
    // A file stopped at the resource limit has ended the program, and shows here.
    if (total_size(work_directory, kWorkLimit) > kWorkLimit) return Error{wrote_too_much()};
    auto text = read_utf8_file(log_path);
    if (!text.ok()) return Error{text.error()};
    if (ending->success()) return std::move(text).value();
    // Killed by a signal or exited with a code other than 0.
    return Error{program + " could not simulate this source:\n" + text.value()};
  }
}

namespace {

// The file the search path gives for `program`, as an absolute path; none when the program
// is not found there or the entry that holds it is relative (found from the work directory).
std::optional<std::string> on_search_path(const std::string& program, struct stat& info) {
  if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
  const char* variable = std::getenv("PATH");
  const std::string_view path = variable ? variable : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view directory = path.substr(start, end - start);
    start = end + 1;
    // A relative entry is looked up from the work directory, which is new every run.
    if (directory.empty() || directory.front() != '/') return std::nullopt;
    const std::string candidate = std::string(directory) + "/" + program;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> ToolVersions::query(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& work_directory, process::Supervisor* tools,
                                        const Generation* generation) {
  const auto asked = [&]() -> Result<std::string> {
    if (tools) return run_tool(*tools, program, arguments, work_directory, generation);
    process::Supervisor own = simulation_tools();
    return run_tool(own, program, arguments, work_directory, generation);
  };
  struct stat info {};
  const auto path = on_search_path(program, info);
  if (!path) return asked();
  std::string key = program;
  for (const std::string& a : arguments) key.append(1, '\0').append(a);
  const auto same = [&](const Entry& e) {
    return e.path == *path && e.modified_s == info.st_mtim.tv_sec && e.modified_ns == info.st_mtim.tv_nsec &&
           e.size == static_cast<std::uint64_t>(info.st_size) && e.inode == static_cast<std::uint64_t>(info.st_ino);
  };
  if (auto found = entries_.find(key); found != entries_.end() && same(found->second)) return found->second.log;
  auto log = asked();
  if (!log.ok()) return log;
  entries_[key] = Entry{*path,
                        info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec,
                        static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::uint64_t>(info.st_ino),
                        log.value()};
  return log;
}

Result<std::string> version_log(ToolVersions* versions, process::Supervisor& tools, const std::string& program,
                                const std::vector<std::string>& arguments, const std::string& work_directory,
                                const Generation* generation) {
  if (versions == nullptr) return run_tool(tools, program, arguments, work_directory, generation);
  return versions->query(program, arguments, work_directory, &tools, generation);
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

Result<bool> write_timescale(const WorkDirectory& directory) {
  return write_file(directory.file(kTimescaleFile), "`timescale 1ps/1ps\n");
}

std::string simulator_name(const std::string& version_log) {
  if (version_log.empty()) return "Icarus Verilog";
  std::string first = version_log.substr(0, version_log.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first;
}

}  // namespace hdl_app::simulation
