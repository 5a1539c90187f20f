// The request sequence of bench/request_sequence.hpp through Workspace::dispatch, texts in and
// out: the native side of the comparison that bench/wasm_bench.mjs makes in node.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/request_sequence.hpp"
#include "engine/workspace.hpp"

namespace {

void BM_RequestSequence(benchmark::State& state) {
  const std::vector<std::string> requests = hdl_bench::request_sequence();
  hdl_engine::Workspace workspace;
  for (const std::string& request : requests)
    if (workspace.dispatch(request).rfind(R"({"ok":true)", 0) != 0) {
      state.SkipWithError("a request of the sequence failed");
      return;
    }
  std::size_t replied = 0;
  for (auto _ : state)
    for (const std::string& request : requests) {
      const std::string reply = workspace.dispatch(request);
      replied += reply.size();
      benchmark::DoNotOptimize(reply.data());
    }
  state.counters["reply_bytes"] =
      benchmark::Counter(static_cast<double>(replied) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_RequestSequence)->Unit(benchmark::kMillisecond);

}  // namespace
