// Running one simulator program in a simulation's work directory, under fixed limits on time
// and output, and the work directory itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/process/process.hpp"
#include "app/simulation/generation.hpp"
#include "app/simulation/kept_document.hpp"
#include "engine/text/result.hpp"


namespace hdl_app::simulation {

// The program's whole log (standard output and error as written) when it exited with 0, or
// one sentence: an install hint, a limit, "{program} could not simulate this source:\n{log}".
// Standard output and error go to tool.log in the work directory, never through pipes; the
// program is stopped with everything it started once it runs over 5 s, tool.log grows past
// 256 KiB or trace.vcd past 2 MiB ("Quick simulation exceeded its output limit"), or the
// work directory as a whole past 64 MiB ("The simulation wrote more than 64 MiB."); no file
// it writes anywhere grows past 64 MiB and one byte.
hdl_engine::Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& work_directory);
// The same under `tools`, the one supervisor of a simulation's programs (simulation_tools).
// With a generation check, a superseded job answers kSuperseded before tool.log is created,
// or at the first poll that sees it, its program stopped with everything it started.
hdl_engine::Result<std::string> run_tool(process::Supervisor& tools, const std::string& program,
                                         const std::vector<std::string>& arguments, const std::string& work_directory,
                                         const Generation* generation = nullptr);
// A supervisor for the programs of one simulation, run one after another under the runner's
// file limit; it starts with the first program and ends when it goes.
process::Supervisor simulation_tools();

// The answers of version queries ("iverilog -V", "ghdl --version"), kept per program file as
// the search path finds it, with its modification time, so that a program asked once is
// asked again only once it has changed or another one stands first on the search path.
class ToolVersions {
 public:
  // The log of `program` run with `arguments` in the work directory (run_tool), or the one
  // kept for the same file and arguments; failures are not kept.
  hdl_engine::Result<std::string> query(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& work_directory, process::Supervisor* tools = nullptr,
                                        const Generation* generation = nullptr);

 private:
  struct Entry {
    std::string path;
    std::int64_t modified_s = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::string log;
  };
  std::map<std::string, Entry> entries_;  // by program and arguments
};

// What simulations keep for the life of the core: the version answers, the documents of the
// sources last previewed, and one supervisor for their programs, which starts with the first
// and ends with this object (between runs it runs nothing: every run's programs and their
// descendants are gone when the run ends).
struct Simulators {
  ToolVersions versions;
  KeptDocument rtl_source;    // of the source the last RTL preview selected
  KeptDocument quick_source;  // of the source the last quick simulation ran
  process::Supervisor tools = simulation_tools();
};

// A version query through `versions`, or run every time without it.
hdl_engine::Result<std::string> version_log(ToolVersions* versions, process::Supervisor& tools,
                                            const std::string& program, const std::vector<std::string>& arguments,
                                            const std::string& work_directory, const Generation* generation = nullptr);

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

// The file that comes first on every iverilog compile line: sources without a `timescale of
// their own take the testbench's picoseconds from it, and delays in them run as written.
inline constexpr std::string_view kTimescaleFile = "timescale.sv";
hdl_engine::Result<bool> write_timescale(const WorkDirectory& directory);

// Writes the whole text into a new or truncated file; the operating system's error text.
hdl_engine::Result<bool> write_file(const std::string& path, std::string_view text);

}  // namespace hdl_app::simulation
