// Project trees written by the tests: a fresh temporary directory holding a project folder,
// files, links and FIFOs, removed when the test ends.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace hdl_app::designer::project::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hdl-vorlen-project-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    // The canonical form, so that paths the inspection reports can be compared with ours.
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes the file, making its directories first.
  void write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path file(path(relative));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  void directory(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
  void link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
  }
  void fifo(const std::string& relative) const { ASSERT_EQ(::mkfifo(path(relative).c_str(), 0600), 0) << relative; }
  // A file of that many zero bytes that takes no room on disk.
  void sparse(const std::string& relative, std::uint64_t size) const {
    write(relative, "");
    std::filesystem::resize_file(path(relative), size);
  }

 private:
  std::string root_;
};

}  // namespace hdl_app::designer::project::testing
