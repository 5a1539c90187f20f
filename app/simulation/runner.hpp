// Running one simulator program in a simulation's work directory, under fixed limits on time
// and output, and the work directory itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/text/result.hpp"

namespace hdl_app::simulation {

// The program's whole log (standard output and error as written) when it exited with 0, or
// one sentence: an install hint, a limit, "{program} could not simulate this source:\n{log}".
// Standard output and error go to tool.log in the work directory, never through pipes; the
// program is stopped with everything it started once it runs over 5 s, tool.log grows past
// 256 KiB or trace.vcd past 2 MiB.
hdl_engine::Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& work_directory);

// The text of trace.vcd as read, or "No simulation waveform was produced: {error}".
hdl_engine::Result<std::string> trace_text(const hdl_engine::Result<std::string>& read);

// The simulator as its version query names it: the log's first line without its line break,
// or "Icarus Verilog" for an empty log.
std::string simulator_name(const std::string& version_log);

// A new directory in the system's temporary directory (TMPDIR honoured), named by the prefix
// and six random letters or digits; removed with everything in it, links not followed, when
// the object goes.
class WorkDirectory {
 public:
  static hdl_engine::Result<WorkDirectory> create(std::string_view prefix);
  WorkDirectory(WorkDirectory&& other) noexcept;
  WorkDirectory& operator=(WorkDirectory&&) = delete;
  WorkDirectory(const WorkDirectory&) = delete;
  ~WorkDirectory();

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(std::string_view name) const;

 private:
  explicit WorkDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;  // empty once moved from
};

// Writes the whole text into a new or truncated file; the operating system's error text.
hdl_engine::Result<bool> write_file(const std::string& path, std::string_view text);

}  // namespace hdl_app::simulation
