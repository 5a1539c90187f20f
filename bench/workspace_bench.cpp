// Workspace benchmarks: a one-character edit then finish (each stage timed) against finish
// from scratch, the stage-4 snapshot as JSON, and "derive" in a project of 200 documents.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/steady_heap.hpp"
#include "engine/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/snapshot.hpp"
#include "engine/workspace.hpp"

namespace {

using hdl_engine::Document;
using hdl_engine::lexer::Language;

constexpr std::size_t kTargetBytes = 100 * 1024;

std::string design(Language language) {
  std::string out;
  for (int unit = 0; out.size() < kTargetBytes; ++unit) {
    const std::string n = std::to_string(unit);
    if (language == Language::sv) {
      out += "module counter_" + n + " (input logic clk, input logic rst_n, output logic [7:0] q);\n"
             "  always_ff @(posedge clk or negedge rst_n)\n"
             "    if (!rst_n) q <= 8'd0; else q <= q + 8'd1; // count up\n"
             "endmodule\n\n";
    } else {
      out += "entity counter_" + n + " is\n  port (clk : in std_logic; q : out unsigned(7 downto 0));\n"
             "end entity;\n\narchitecture rtl of counter_" + n + " is\n"
             "  signal count : unsigned(7 downto 0) := (others => '0');\nbegin\n"
             "  process (clk) begin\n    if rising_edge(clk) then count <= count + 1; end if;\n"
             "  end process;\n  q <= count; -- drive the port\nend architecture;\n\n";
    }
  }
  return out;
}

void BM_FinishFromScratch(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(language);
  for (auto _ : state) {
    Document document = Document::create(text, language);
    benchmark::DoNotOptimize(document.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// One character typed in the middle, then every stage again; each stage reuses what it can.
void BM_EditThenFinish(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(language);
  Document document = Document::create(text, language);
  (void)document.finish();
  const std::uint64_t middle = text.size() / 2;
  bool insert = true;
  // Each stage's share, in microseconds per iteration: lex, parse, resolve, views.
  double stage_seconds[4] = {};
  for (auto _ : state) {
    hdl_engine::source::Change change{middle, insert ? middle : middle + 1, insert ? " " : ""};
    insert = !insert;
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    for (double& seconds : stage_seconds) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(document.derive(document.revision()));
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const char* names[4] = {"lex_us", "parse_us", "resolve_us", "views_us"};
  for (int i = 0; i < 4; ++i)
    state.counters[names[i]] =
        benchmark::Counter(stage_seconds[i] * 1e6 / static_cast<double>(state.iterations()));
}

void BM_SnapshotJson(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  Document document = Document::create(design(language), language);
  (void)document.finish();
  std::size_t written = 0;
  for (auto _ : state) {
    // As "derive" and "analyze" write it: straight to text, no tree.
    std::string text;
    document.snapshot().write_json(text);
    written += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

void BM_DeriveInProject(benchmark::State& state) {
  hdl_engine::Workspace workspace;
  for (int i = 0; i < 200; ++i)
    workspace.dispatch(R"({"op":"open","document":"d)" + std::to_string(i) +
                       R"(.sv","text":"module m; endmodule\n"})");
  workspace.dispatch(R"({"op":"analyze","document":"d0.sv"})");
  for (auto _ : state) benchmark::DoNotOptimize(workspace.dispatch(R"({"op":"derive","document":"d0.sv"})"));
}

BENCHMARK(BM_FinishFromScratch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenFinish)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveInProject)->Unit(benchmark::kMicrosecond);

}  // namespace
