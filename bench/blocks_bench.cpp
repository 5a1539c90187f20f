// Block views: reading the annotations, resolving the blocks and projecting every scope's view
// from the structure views of a 1 MB design with 200 blocks nested up to three deep, in both
// shapes and languages. Everything before the structure views runs beforehand.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/blocked.hpp"
#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/analysis/project.hpp"
#include "engine/blocks/project.hpp"
#include "engine/document/document.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::Document;
using hdl_engine::lexer::Language;

void BM_BlocksProject(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text =
      hdl_bench::with_blocks(hdl_bench::design(language, shape, 1 << 20), language, 200);
  Document document = Document::create(text, language);
  (void)document.finish();
  std::vector<hdl_engine::model::Diagnostic> sink;
  const std::vector<hdl_engine::model::Graphic> views = hdl_engine::analysis::project(
      document.resolved_syntax(), language, document.tokens(), sink);
  std::size_t blocks = 0;
  for (auto _ : state) {
    const hdl_engine::presentation::Metadata metadata =
        hdl_engine::presentation::annotations_with_spans(document.tokens().tokens());
    hdl_engine::blocks::Projection projected = hdl_engine::blocks::project(
        document.resolved_syntax(), document.tokens(), metadata.annotations, views);
    blocks = projected.views.size() - views.size();
    benchmark::DoNotOptimize(projected);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  hdl_bench::label(state, text.size());
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

BENCHMARK(BM_BlocksProject)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
