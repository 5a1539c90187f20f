// Reading Designer drawings: parsing and inspecting a drawing at the reader's size limit, and
// the class-default attributes of every state of a machine whose states stand in one long list.
#include <benchmark/benchmark.h>

#include <string>

#include "app/designer/attributes.hpp"
#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "bench/drawings.hpp"
#include "bench/steady_heap.hpp"

namespace {

using namespace hdl_app::designer;
using hdl_bench::make_drawing;

void BM_ParseDrawing(benchmark::State& state) {
  const std::string drawing = make_drawing(max_document_bytes, 0);
  for (auto _ : state) {
    auto document = NativeDocument::parse(drawing);
    if (!document) state.SkipWithError(document.error().c_str());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.size()));
  state.counters["MiB"] = static_cast<double>(drawing.size()) / (1 << 20);
}
BENCHMARK(BM_ParseDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole inspection of a parsed drawing at the size limit whose states and transitions stand
// in one list, with class defaults in the root and in the diagram.
void BM_InspectDrawing(benchmark::State& state) {
  const std::string drawing = make_drawing(max_document_bytes, 0, true);
  auto parsed = NativeDocument::parse(drawing);
  if (!parsed) {
    state.SkipWithError(parsed.error().c_str());
    return;
  }
  // One inspection first, untimed: a single timed iteration would otherwise measure the
  // process faulting in fresh pages rather than the inspection (a project inspects many).
  { auto warm = inspect(parsed.value()); }
  std::size_t elements = 0;
  for (auto _ : state) {
    auto inspection = inspect(parsed.value());
    if (!inspection) state.SkipWithError(inspection.error().c_str());
    elements = inspection.value().elements.size();
    benchmark::DoNotOptimize(inspection);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.size()));
  state.counters["MiB"] = static_cast<double>(drawing.size()) / (1 << 20);
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_InspectDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The default table is built within the timing: it is part of every document's cost.
void BM_EffectiveAttributesPerState(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto parsed = NativeDocument::parse(make_drawing(0, count));
  const NativeDocument& document = parsed.value();
  std::vector<NodeIndex> states;
  for (NodeIndex i = 0; i < document.size(); ++i)
    if (document.kind(i) == NodeKind::record && document.class_name(i) == "State") states.push_back(i);
  std::size_t keys = 0;
  for (auto _ : state) {
    const attributes::Inheritance inheritance(document);
    for (const NodeIndex node : states) {
      const auto effective = attributes::effective(document, inheritance, node, {"shape", "va"}, {"name"});
      keys += effective.shape.size() + effective.text.size();
    }
  }
  benchmark::DoNotOptimize(keys);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * states.size()));
  state.counters["per_state"] = benchmark::Counter(
      static_cast<double>(state.iterations() * states.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EffectiveAttributesPerState)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
