// The request sequence of bench/request_sequence.hpp through Workspace::dispatch, texts in and
// out: the native side of the comparison that bench/wasm_bench.mjs makes in node. Beside the
// whole sequence it reports its "open" + "analyze" and its keystroke, as workspace_bench's
// BM_OpenAnalyze and BM_Keystroke do, and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/request_sequence.hpp"
#include "bench/steady_heap.hpp"
#include "engine/workspace/workspace.hpp"

namespace {

void BM_RequestSequence(benchmark::State& state) {
  const auto shape = static_cast<hdl_bench::Shape>(state.range(0));
  const std::vector<std::string> requests = hdl_bench::request_sequence(shape);
  hdl_engine::Workspace workspace;
  for (const std::string& request : requests)
    if (workspace.dispatch(request).rfind(R"({"ok":true)", 0) != 0) {
      state.SkipWithError("a request of the sequence failed");
      return;
    }
  std::size_t replied = 0;
  std::vector<double> seconds(requests.size());
  for (auto _ : state)
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const std::string reply = workspace.dispatch(requests[i]);
      seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      replied += reply.size();
      benchmark::DoNotOptimize(reply.data());
    }
  const auto iterations = static_cast<double>(state.iterations());
  auto milliseconds = [&](std::size_t first, std::size_t last) {
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += seconds[i];
    return sum * 1e3 / iterations;
  };
  const double open_analyze = milliseconds(hdl_bench::kOpenAnalyzeFirst, hdl_bench::kOpenAnalyzeLast);
  const double keystroke = milliseconds(hdl_bench::kKeystrokeFirst, hdl_bench::kKeystrokeLast);
  state.counters["open_analyze_ms"] = open_analyze;
  state.counters["keystroke_ms"] = keystroke;
  state.counters["keystroke_per_open_analyze"] = keystroke / open_analyze;
  state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(replied) / iterations);
  state.SetLabel(hdl_bench::shape_name(shape));
}

BENCHMARK(BM_RequestSequence)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
