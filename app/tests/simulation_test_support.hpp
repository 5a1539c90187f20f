// Fixtures the simulation tests share: an environment variable set for one test, a private
// folder for work directories, and a signal's samples as one line of text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/simulation/rtl.hpp"
#include "app/waveform/vcd.hpp"

namespace hdl_app::simulation::test_support {

// An environment variable set for one test and put back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Work directories are made inside a folder of the test's own (TMPDIR points there), which
// must be empty again after every run.
class PrivateTmpdirTest : public ::testing::Test {
 protected:
  explicit PrivateTmpdirTest(const std::string& prefix)
      : tmp_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(tmp_);
    tmpdir_.emplace("TMPDIR", tmp_.string());
  }
  ~PrivateTmpdirTest() override {
    tmpdir_.reset();
    std::filesystem::remove_all(tmp_);
  }
  bool work_directories_gone() const { return std::filesystem::is_empty(tmp_); }

  std::filesystem::path tmp_;
  std::optional<ScopedVariable> tmpdir_;
};

// A process's state letter and parent as /proc shows them, or none once it is gone.
struct ProcessStatus {
  char state = 0;
  std::string parent;
};
inline std::optional<ProcessStatus> process_status(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return std::nullopt;
  std::istringstream rest(line.substr(paren + 2));
  ProcessStatus status;
  rest >> status.state >> status.parent;
  return status;
}

// Gone, or dead and waiting for its new parent to reap it.
inline bool ended(pid_t pid) {
  const auto status = process_status(std::to_string(pid));
  return !status || status->state == 'Z' || status->state == 'X';
}

// A kill takes a moment to land: up to two seconds.
inline bool ends_soon(pid_t pid) {
  for (int i = 0; i < 200 && !ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ended(pid);
}

// Marks every process started from now on: they inherit the environment, whatever group or
// session they move to. Each tag is new.
class RunTag {
 public:
  RunTag() : entry_(next()), variable_("HDL_VORLEN_TEST_RUN", entry_.substr(entry_.find('=') + 1)) {}
  // The process ids, this process's aside, whose environment holds the tag.
  std::vector<std::string> processes() const {
    std::vector<std::string> found;
    const std::string me = std::to_string(::getpid());
    const std::string wanted = entry_ + std::string(1, '\0');
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos || pid == me) continue;
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string nul(1, '\0');
      if ((nul + environment).find(nul + wanted) != std::string::npos)
        found.push_back(pid);
    }
    return found;
  }

 private:
  static std::string next() {
    static int count = 0;
    return "HDL_VORLEN_TEST_RUN=" + std::to_string(::getpid()) + "-" + std::to_string(++count);
  }
  std::string entry_;
  ScopedVariable variable_;
};

// The process ids a stand-in recorded, one a line.
inline std::vector<pid_t> recorded_pids(const std::string& path) {
  std::vector<pid_t> pids;
  std::ifstream in(path);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// The number of lines in a file; 0 when there is none.
inline std::size_t recorded_lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// "{time_fs}={value} " for every sample.
inline std::string samples(const waveform::Signal& signal) {
  std::string out;
  for (const auto& s : signal.samples) out += std::to_string(s.time_fs) + "=" + s.value + " ";
  return out;
}

// The RTL preview's example: a counter module driven on both inputs, its output observed.
inline constexpr std::string_view kRtlCounter =
    "module counter(input clk, input [3:0] en, output [3:0] q);\n"
    "  assign q = en;\n"
    "endmodule\n";

inline rtl::Request rtl_example() {
  rtl::Request r;
  r.source = std::string(kRtlCounter);
  r.module = "counter";
  r.revision = 9;
  r.scenario.duration_ps = 20'000;
  r.scenario.inputs = {rtl::Input{"clk", {{0, "0"}, {5'000, "1"}, {10'000, "0"}}},
                       rtl::Input{"en", {{0, "0000"}, {5'000, "1X1Z"}}}};
  r.scenario.observe = {"q"};
  return r;
}

}  // namespace hdl_app::simulation::test_support
