// Saving an open file of 1 MB through save_hdl's path (lock, read, compare, temporary file,
// fsync, rename) against a bare read + write + fsync + rename of the same bytes; and opening
// a file beside a retained Designer archive holding a 64 MiB drawing, to the page's record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/designer/copy/archive.hpp"
#include "bench/retained_archive.hpp"
#include "desktop/files/file_commands.hpp"
#include "desktop/files/open_files.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = hdl_vorlen_desktop::files;

// A folder of its own under the working directory: on the disk that fsync really reaches.
struct Folder {
  fs::path dir;
  Folder() {
    std::string pattern = (fs::current_path() / "hdl-files-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~Folder() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

// A megabyte of HDL: the same counter module again and again under new names.
std::string megabyte(char variant) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += "module counter_" + std::to_string(i) + " #(parameter int W = 8) (\n"
            "  input  logic         clk, rst_n,\n  output logic [W-1:0] q\n);\n"
            "  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) q <= '0;\n"
            "    else        q <= q + 1'b1;\nendmodule\n";
  }
  text.resize(1u << 20);
  text.back() = variant;
  return text;
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void BM_SaveHdl1MB(benchmark::State& state) {
  Folder folder;
  const fs::path path = folder.dir / "big.sv";
  const std::string texts[2] = {megabyte('\n'), megabyte(' ')};
  write_file(path, texts[0]);
  files::OpenFiles table;
  auto record = files::open_file_record(table, path.string(), texts[0]);
  if (!record.ok()) return state.SkipWithError(record.error().c_str());
  int next = 1;
  for (auto _ : state) {
    if (auto failed = files::save_registered(table, record.value().id, texts[next])) return state.SkipWithError(failed->c_str());
    next ^= 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts[0].size()));
}
BENCHMARK(BM_SaveHdl1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: read the file whole, write the new bytes to a new file, fsync, rename.
void BM_BareReadWriteFsyncRename1MB(benchmark::State& state) {
  Folder folder;
  const fs::path path = folder.dir / "big.sv", temporary = folder.dir / "big.sv.tmp";
  const std::string texts[2] = {megabyte('\n'), megabyte(' ')};
  write_file(path, texts[0]);
  std::string read_back(texts[0].size() + 1, '\0');
  int next = 1;
  for (auto _ : state) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(in, read_back.data() + got, read_back.size() - got)) > 0;) got += static_cast<std::size_t>(n);
    ::close(in);
    benchmark::DoNotOptimize(got);
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const std::string& text = texts[next];
    if (::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(out) != 0)
      return state.SkipWithError("write failed");
    ::close(out);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return state.SkipWithError("rename failed");
    next ^= 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts[0].size()));
}
BENCHMARK(BM_BareReadWriteFsyncRename1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Registration with the archive beside the file, and the record's JSON as the page gets it.
void BM_OpenBeside64MiBArchive(benchmark::State& state) {
  Folder folder;
  const fs::path path = folder.dir / "fsm.sv";
  write_file(path, "module fsm(input logic clk); endmodule\n");
  hdl_bench::write_largest_archive_beside(path.string());
  files::OpenFiles table;
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto record = files::open_file_record(table, path.string(), "module fsm(input logic clk); endmodule\n");
    if (!record.ok() || !record.value().designer_archive) return state.SkipWithError("no archive");
    const std::string reply = hdl_engine::json::to_string(record.value().to_value());
    reply_bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(path.string() + ".zuzuzoviz-import.json")) / 1e6;
}
BENCHMARK(BM_OpenBeside64MiBArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
