// Diagram metadata on both shapes with 500 records (a compact data block, named references and
// begin-end blocks): reading and projecting them onto the views, in MB/s of the whole text;
// a fresh document to stage 4; and a space typed inside a process derived back to stage 4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/metadata_text.hpp"
#include "bench/steady_heap.hpp"
#include "engine/document/document.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/document/snapshot.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;
using hdl_engine::Document;

constexpr int kRecords = 500;

std::string text_of(benchmark::State& state, int& records) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string design =
      hdl_bench::design(language, shape, 100 << 10);
  return hdl_bench::with_metadata(design, language, kRecords, records);
}

void label(benchmark::State& state, std::size_t bytes) {
  state.SetLabel(std::string(state.range(0) == 0 ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(static_cast<Shape>(state.range(1))) + " " +
                 std::to_string(bytes / 1024) + " KB");
}

// One read of the metadata with the document's own outline for the named index, then the
// projection onto all views: what the views' stage adds.
void BM_ReadAndProject(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  int records = 0;
  const std::string text = text_of(state, records);
  Document document = Document::create(text, language);
  (void)document.finish();
  std::vector<hdl_engine::model::Graphic> views = document.views();
  const auto& tokens = document.tokens().tokens();
  std::size_t warnings = 0;
  std::size_t annotations = 0;
  for (auto _ : state) {
    const hdl_engine::presentation::Metadata metadata = hdl_engine::presentation::annotations_with_spans(
        tokens, nullptr, {&document.parsed_syntax(), language});
    const auto diagnostics = hdl_engine::presentation::project(metadata, views);
    warnings = diagnostics.size();
    annotations = metadata.annotations.size();
    benchmark::DoNotOptimize(views);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = records;
  state.counters["annotations"] = static_cast<double>(annotations);
  state.counters["warnings"] = static_cast<double>(warnings);
  state.counters["markers"] = static_cast<double>(document.snapshot().presentation_markers.size());
  label(state, text.size());
}

// A fresh document of the text to stage 4.
void BM_FinishWithMetadata(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  int records = 0;
  const std::string text = text_of(state, records);
  for (auto _ : state) {
    Document document = Document::create(text, language);
    benchmark::DoNotOptimize(document.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = records;
  label(state, text.size());
}

// A space typed inside a process past the middle (and taken out again), derived back to
// stage 4 stage by stage: compare with BM_FinishWithMetadata of the same arguments.
void BM_EditWithMetadata(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const Language language = static_cast<Language>(state.range(0));
  int records = 0;
  const std::string text = text_of(state, records);
  const std::size_t at = hdl_bench::inside_process(text);
  Document document = Document::create(text, language);
  (void)document.finish();
  bool typed = false;
  double stage_seconds[4] = {};
  for (auto _ : state) {
    hdl_engine::source::Change change{at, typed ? at + 1 : at, typed ? "" : " "};
    typed = !typed;
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    for (double& seconds : stage_seconds) {
      const auto start = clock::now();
      benchmark::DoNotOptimize(document.derive(document.revision()));
      seconds += std::chrono::duration<double>(clock::now() - start).count();
    }
  }
  const char* names[4] = {"lex_us", "parse_us", "resolve_us", "views_us"};
  for (int i = 0; i < 4; ++i)
    state.counters[names[i]] =
        benchmark::Counter(stage_seconds[i] * 1e6 / static_cast<double>(state.iterations()));
  state.counters["records"] = records;
  label(state, text.size());
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{static_cast<int>(Language::sv), static_cast<int>(Language::vhdl)},
                  {static_cast<int>(Shape::many_units), static_cast<int>(Shape::one_unit)}});
}

BENCHMARK(BM_ReadAndProject)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinishWithMetadata)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditWithMetadata)->Apply(shapes)->Unit(benchmark::kMicrosecond);

}  // namespace
