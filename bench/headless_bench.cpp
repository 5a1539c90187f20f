// The program's headless forms over pipes: request throughput, the "open" of a 1 MB file (one
// long JSON string), the page's keystroke on both shapes, and a whole-file analysis.
// HDL_VORLEN_BENCH_PROGRAM names another build of the program to measure, for comparisons.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/designs.hpp"
#include "engine/json/writer.hpp"

// Starts the program as a child process and times its replies from outside. The benchmarks open a
// child with spawn(), send request lines with write_all(), wait for the matching replies with
// read_lines() and end with finish(); the analysis run sends the child's output to a file instead
// and waits for its exit. The work happens in another process, so the runs are measured in real
// time. A failed pipe, spawn, read or write aborts the whole benchmark.
extern char** environ;

namespace {

// Both descriptors stay open until finish() closes them; -1 in `in` tells it that end is closed
// already.
struct Child {
  pid_t pid = 0;
  int in = -1;   // the child's standard input, written by us
  int out = -1;  // the child's standard output, read by us
};

// With `out_fd` given, the child's standard output goes there and nothing arrives on the pipe.
// `args` is taken by value because argv points into these strings, which must be writable and live
// until posix_spawn returns.
Child spawn(std::vector<std::string> args, int out_fd = -1) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : out[1], 1);
  // The actions run in the order they were added, so the copies at 0 and 1 exist before the
  // originals close. If the child kept in[1], it would hold its own input open and never see end
  // of file.
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  const char* other = std::getenv("HDL_VORLEN_BENCH_PROGRAM");
  std::string program = other ? other : HDL_VORLEN_PROGRAM;
  std::vector<char*> argv{program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // With the child's ends closed here, a child that exits early makes read() answer 0, and
  // read_lines() aborts instead of waiting forever.
  child.in = in[1];
  child.out = out[0];
  return child;
}

// Closing the input gives the child end of file, then waitpid collects it, so a timed call
// includes the child's exit. Replies must be read before this, since the output pipe closes too.
void finish(Child& child) {
  if (child.in >= 0) ::close(child.in);
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
}

// A pipe may take a long line in parts, so the loop continues from the first byte not yet written.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

// Reads until `lines` line feeds have arrived; answers the bytes read.
std::size_t read_lines(int fd, std::size_t lines) {
  static char buffer[1 << 20];
  std::size_t bytes = 0;
  while (lines > 0) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) std::abort();
    bytes += static_cast<std::size_t>(got);
    const char* end = buffer + got;
    // Every line feed in the buffer is subtracted from an unsigned count, so the caller must ask
    // for exactly the lines still due. With p at `end` the search length is 0 and the loop stops.
    for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));
         ++p)
      --lines;
  }
  return bytes;
}

using hdl_bench::Language;
using hdl_bench::Shape;

// The text is escaped, which keeps its line feeds from ending the request early. The name is
// inserted as it stands and must need no escaping.
std::string open_line(const std::string& name, const std::string& text, Language language) {
  std::string line = R"({"op":"open","document":")" + name + R"(","language":")" +
                     (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
  hdl_engine::json::append_quoted(line, text);
  return line + "}\n";
}

void label(benchmark::State& state, Language language, Shape shape, std::size_t bytes) {
  state.SetLabel(std::string(language == Language::sv ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(shape) + " " + std::to_string(bytes / 1024) + " KB");
}

// Both languages, each in the three shapes.
void languages_and_shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1, 2}) b->Args({language, shape});
}

// One "open" of a 1 MB file after another, each reply awaited: reading the long line,
// checking it, decoding its text and making the document.
void BM_HeadlessOpen(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text = hdl_bench::design(language, shape, 1 << 20);
  const std::string line = open_line("big", text, language);
  Child child = spawn({"--headless"});
  // The child is started once, outside the timing, and each iteration opens the same document name
  // again.
  for (auto _ : state) {
    write_all(child.in, line);
    read_lines(child.out, 1);
  }
  finish(child);
  // Counts the bytes of the request line, which is longer than the design because of the escapes
  // and the fields around it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  label(state, language, shape, text.size());
}
BENCHMARK(BM_HeadlessOpen)
    ->Apply(languages_and_shapes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The page's keystroke through the program: an edit and four derives, each reply awaited, on
// the shapes' usual sizes.
void BM_HeadlessKeystroke(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text = hdl_bench::design(
      language, shape, shape == Shape::many_units ? 100 << 10 : hdl_bench::core_bytes(language));
  Child child = spawn({"--headless"});
  write_all(child.in, open_line("core", text, language) + R"({"op":"analyze","document":"core"})" + "\n");
  // The replies to "open" and "analyze" are taken here, so the first read in the loop gets the
  // reply to the edit.
  read_lines(child.out, 2);
  const std::size_t at = hdl_bench::inside_process(text);
  std::uint64_t revision = 0;
  std::size_t replied = 0;
  for (auto _ : state) {
    // Even revisions insert a space and odd ones delete it, so the text returns to its start every
    // second iteration. With `at` 500, revision 0 sends from 500, to 500, insert " "; revision 1
    // sends from 500, to 501, insert "".
    const bool insert = revision % 2 == 0;
    write_all(child.in, R"({"op":"edit","document":"core","revision":)" + std::to_string(revision) +
                            R"(,"changes":[{"from":)" + std::to_string(at) + R"(,"to":)" +
                            std::to_string(insert ? at : at + 1) + R"(,"insert":")" +
                            (insert ? " " : "") + "\"}]}\n");
    replied = read_lines(child.out, 1);
    // The edit names the revision it changes, the derives the one it produced, so the count moves
    // between them.
    ++revision;
    const std::string derive =
        R"({"op":"derive","document":"core","revision":)" + std::to_string(revision) + "}\n";
    for (int step = 0; step < 4; ++step) {
      write_all(child.in, derive);
      replied += read_lines(child.out, 1);
    }
  }
  finish(child);
  // The bytes of the last iteration alone: the edit's reply starts the sum afresh and the four
  // derives add to it.
  state.counters["reply_MB"] = static_cast<double>(replied) / 1e6;
  label(state, language, shape, text.size());
}
BENCHMARK(BM_HeadlessKeystroke)
    ->Apply(languages_and_shapes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr const char* kRequest = "{\"op\":\"project_version\"}\n";

// Throughput when requests need not wait for replies. Starting and ending the child is part of
// each iteration, spread over 20,000 requests.
void BM_HeadlessAllLinesFirst(benchmark::State& state) {
  const std::size_t n = 20000;
  std::string input;
  for (std::size_t i = 0; i < n; ++i) input += kRequest;
  for (auto _ : state) {
    Child child = spawn({"--headless"});
    // Writing needs its own thread: the requests come to 500,000 bytes, and if nobody read the
    // replies meanwhile, both pipes could fill and each side would wait for the other.
    std::thread writer([&] {
      write_all(child.in, input);
      ::close(child.in);
    });
    read_lines(child.out, n);
    writer.join();
    // The writer has closed the input, so finish() must not close that number a second time.
    child.in = -1;
    finish(child);
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessAllLinesFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

// The opposite case: one request is under way at a time, so the rate shows the cost of a full
// round trip.
void BM_HeadlessLockStep(benchmark::State& state) {
  const std::size_t n = 5000;
  const std::string request = kRequest;
  for (auto _ : state) {
    Child child = spawn({"--headless"});
    for (std::size_t i = 0; i < n; ++i) {
      write_all(child.in, request);
      read_lines(child.out, 1);
    }
    finish(child);
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(n * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessLockStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalyzeOneMegabyte(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += "module counter_" + std::to_string(i) +
            " #(parameter int W = 8) (input logic clk, input logic rst, input logic en,\n"
            "  output logic [W-1:0] q);\n"
            "  // count while enabled\n"
            "  always_ff @(posedge clk) begin\n"
            "    if (rst) q <= '0;\n"
            "    else if (en) q <= q + 1;\n"
            "  end\n"
            "  assign done = q == 8'hFF;\n"
            "endmodule\n\n";
  }
  const std::string path = "/tmp/hdl_vorlen_analyze_bench.sv";
  // The temporary stream is flushed and closed at the end of this statement, before a child reads
  // the file.
  std::ofstream(path) << text;
  const std::string output = "/tmp/hdl_vorlen_analyze_bench.json";
  for (auto _ : state) {
    // The result goes to a file because nobody reads the pipe here, and a large output would fill
    // it and block the child. Truncating gives each run an empty file.
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child child = spawn({"--headless", "--analyze", path}, fd);
    ::close(fd);
    finish(child);
  }
  // Opened at its end, the stream's position is the file size, here that of the last run's output.
  std::ifstream written(output, std::ios::binary | std::ios::ate);
  state.counters["output_bytes"] = static_cast<double>(written.tellg());
  state.counters["input_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_AnalyzeOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
