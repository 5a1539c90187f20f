// Latency of one small edit near the end of a 1 MB document held in 10,000 pieces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/steady_heap.hpp"
#include "engine/source/source_graph.hpp"

namespace {

using hdl_engine::source::Change;
using hdl_engine::source::SourceGraph;

constexpr std::uint64_t kPieces = 10'000;
constexpr std::uint64_t kPieceBytes = 100;
constexpr std::uint64_t kBytes = kPieces * kPieceBytes;  // ASCII, so units and bytes agree

// Split by one edit per piece boundary, in a scattered order, so the piece texts lie spread
// through the heap as they do after a long session.
const SourceGraph& document() {
  static const SourceGraph graph = [] {
    const std::string line = "  always_ff @(posedge clk) if (enable) data_q <= data_d; // register\n";
    std::string text;
    while (text.size() < kBytes) text += line;
    text.resize(kBytes);
    SourceGraph built = SourceGraph::create(std::move(text));
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t i = 1; i < kPieces; ++i) cuts.push_back(i * kPieceBytes);
    std::mt19937_64 random(101);
    for (std::size_t i = cuts.size(); i > 1; --i) std::swap(cuts[i - 1], cuts[random() % i]);
    for (std::uint64_t cut : cuts) {
      if (!built.apply(built.revision(), {{cut, cut, ""}}).ok()) std::abort();
    }
    return built;
  }();
  return graph;
}

// Replaces one character that is a piece of its own, so every apply sees the same 10,001 pieces.
void BM_ReplaceCharacterNearEnd(benchmark::State& state) {
  SourceGraph graph = document();
  const std::uint64_t at = kBytes - 5 * kPieceBytes;
  if (!graph.apply(graph.revision(), {{at, at + 1, "x"}}).ok()) std::abort();
  const std::vector<Change> edits[2] = {{{at, at + 1, "y"}}, {{at, at + 1, "x"}}};
  std::size_t turn = 0;
  for (auto _ : state) {
    auto result = graph.apply(graph.revision(), edits[turn ^= 1]);
    benchmark::DoNotOptimize(result);
  }
  state.counters["pieces"] = static_cast<double>(graph.pieces().size());
}
BENCHMARK(BM_ReplaceCharacterNearEnd)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// Inserts one character inside a piece (a split) on a fresh copy of the 10,000-piece graph.
void BM_InsertCharacterNearEnd(benchmark::State& state) {
  const SourceGraph& base = document();
  const std::uint64_t at = kBytes - 5 * kPieceBytes + kPieceBytes / 2;
  const std::vector<Change> edit = {{at, at, "x"}};
  SourceGraph graph = base;
  for (auto _ : state) {
    state.PauseTiming();
    graph = base;
    state.ResumeTiming();
    auto result = graph.apply(graph.revision(), edit);
    benchmark::DoNotOptimize(result);
  }
  state.counters["pieces"] = static_cast<double>(base.pieces().size());
}
BENCHMARK(BM_InsertCharacterNearEnd)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
