// Snapshot writing: a 1 MB design's stage-4 snapshot written straight to text, against the
// value tree written afterwards, and the derivation that precedes both. Figures are MB/s of
// source, except for the token list alone on both shapes, which counts its output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/document/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/document/snapshot.hpp"

namespace {

using hdl_engine::Document;
using hdl_bench::Language;

constexpr std::size_t kBytes = 1 << 20;

Document finished(Language language) {
  Document document = Document::create(hdl_bench::design(language, kBytes), language);
  (void)document.finish();
  return document;
}

void report(benchmark::State& state, std::size_t written) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.counters["output_MB"] = static_cast<double>(written) / 1e6;
}

void BM_SnapshotText(benchmark::State& state) {
  const Document document = finished(static_cast<Language>(state.range(0)));
  std::size_t written = 0;
  for (auto _ : state) {
    std::string text;
    document.snapshot().write_json(text);
    written = text.size();
    benchmark::DoNotOptimize(text);
  }
  report(state, written);
}

// As the headless analysis writes it: in pieces of about a megabyte, each handed on and dropped.
void BM_SnapshotTextSpilled(benchmark::State& state) {
  const Document document = finished(static_cast<Language>(state.range(0)));
  std::size_t written = 0;
  const hdl_engine::json::Spill spill = [&](std::string& piece) {
    written += piece.size();
    benchmark::DoNotOptimize(piece.data());
    piece.clear();
  };
  for (auto _ : state) {
    written = 0;
    std::string rest;
    document.snapshot().write_json(rest, &spill);
    written += rest.size();
  }
  report(state, written);
}

void BM_SnapshotTree(benchmark::State& state) {
  const Document document = finished(static_cast<Language>(state.range(0)));
  std::size_t written = 0;
  for (auto _ : state) {
    std::string text = hdl_engine::json::to_string(document.snapshot().to_value());
    written = text.size();
    benchmark::DoNotOptimize(text);
  }
  report(state, written);
}

// The token writer alone, the bulk of every snapshot, on the three shapes: MB/s of JSON written.
void BM_TokenListJson(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<hdl_bench::Shape>(state.range(1));
  const std::string text = hdl_bench::design(
      language, shape, shape == hdl_bench::Shape::many_units ? 100 << 10 : hdl_bench::core_bytes(language));
  Document document = Document::create(text, language);
  (void)document.derive(0);
  std::string out;
  for (auto _ : state) {
    out.clear();
    document.tokens().write_json(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.SetLabel(std::string(language == Language::sv ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(shape) + " " + std::to_string(text.size() / 1024) +
                 " KB, " + std::to_string(document.tokens().size()) + " tokens");
}

// The derivation to stage 4 that every analysis runs before writing.
void BM_Finish(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = hdl_bench::design(language, kBytes);
  for (auto _ : state) {
    Document document = Document::create(text, language);
    benchmark::DoNotOptimize(document.finish());
  }
  report(state, 0);
}

BENCHMARK(BM_TokenListJson)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotTextSpilled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finish)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
