// Diagram metadata on both shapes with 500 records (a compact data block, named references and
// begin-end blocks): reading and projecting them onto the views, in MB/s of the whole text;
// a fresh document to stage 4; and a space typed inside a process derived back to stage 4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/document.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/snapshot.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;
using hdl_engine::Document;

constexpr int kRecords = 500;

// The design with 500 records put where compaction and the editor would: a begin-end block
// around each region and instance of the views, a reference after each signal (a block comment
// right behind it in SystemVerilog, a line comment that ends the line in VHDL), and state
// references for the rest; the records of both in a compact data block at the end. Without
// state-machine views the state records find no object yet.
std::string with_metadata(const std::string& design, Language language, int& records) {
  const bool vhdl = language == Language::vhdl;
  Document document = Document::create(design, language);
  (void)document.finish();
  std::vector<std::pair<std::uint64_t, std::string>> inserts;
  std::string entries;
  std::set<std::pair<std::uint64_t, std::uint64_t>> taken;
  records = 0;
  auto id = [&] {
    char name[16];
    std::snprintf(name, sizeof name, "r%03d", records);
    return std::string(name);
  };
  auto entry = [&](const std::string& name, const std::string& rhs) {
    entries += (vhdl ? "-- " : "  ") + name + " = " + rhs + "\n";
    ++records;
  };
  auto reference = [&](hdl_engine::source::Span span, const char* constructor) {
    const std::string name = id();
    inserts.emplace_back(span.end, vhdl ? "--&id=" + name + "\n" : "/*&id=" + name + "*/");
    entry(name, std::string(constructor) + "(" + std::to_string(records * 10 % 4000) + ", 40)");
  };
  for (const hdl_engine::model::Graphic& view : document.views()) {
    for (const hdl_engine::model::ViewNode& node : view.nodes) {
      if (records >= kRecords || !taken.insert({node.span.start, node.span.end}).second) continue;
      if (hdl_engine::presentation::category(node.kind) == "signal") {
        reference(node.span, "signal");
        continue;
      }
      const std::string name = id();
      inserts.emplace_back(node.span.start, vhdl ? "\n-- @vorlen.begin " + name + "\n"
                                                 : "/* @vorlen.begin " + name + " */");
      inserts.emplace_back(node.span.end, vhdl ? "\n-- @vorlen.end " + name + "\n"
                                               : "/* @vorlen.end " + name + " */");
      entry(name, "block(" + std::to_string(records * 10 % 4000) +
                      ", 80, 120, 60) with {\"name\":\"n" + std::to_string(records) + "\"}");
    }
  }
  const auto index = hdl_engine::presentation::named::Index::from_outline(
      document.tokens().tokens(), document.parsed_syntax(), language);
  for (const hdl_engine::presentation::named::Entry& state : index.entries()) {
    if (records >= kRecords) break;
    if (state.kind == "state" && taken.insert({state.span.start, state.span.end}).second)
      reference(state.span, "state");
  }
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out = design;
  for (const auto& [at, text] : inserts) out.insert(at, text);
  out += vhdl ? "-- @vorlen.data\n" : "/* @vorlen.data\n";
  out += entries;
  out += vhdl ? "-- @vorlen.enddata\n" : "*/\n";
  return out;
}

std::string text_of(benchmark::State& state, int& records) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string design =
      hdl_bench::design(language, shape, 100 << 10);
  return with_metadata(design, language, records);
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
