// Diagram metadata on both shapes with 500 records (a compact data block, named references and
// begin-end blocks): reading and projecting them onto the views, in MB/s of the whole text;
// and a one-character edit inside a process derived back to stage 4 against a fresh document
// of the same text to stage 4, timed in the same run.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/document.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/snapshot.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;
using hdl_engine::Document;

constexpr int kRecords = 500;

bool starts(const std::string& line, const char* head) { return line.rfind(head, 0) == 0; }

// The design with metadata added line by line: a reference after each declaration of one
// signal, a begin-end block around each one-line concurrent assignment, until there are
// kRecords records; the references' records and every block's layout in a data block at the end.
std::string with_metadata(const std::string& design, Language language, int& records) {
  const bool vhdl = language == Language::vhdl;
  const char* comment = vhdl ? " --&id=" : " //&id=";
  std::string out;
  std::string entries;
  records = 0;
  std::size_t from = 0;
  while (from < design.size()) {
    std::size_t end = design.find('\n', from);
    if (end == std::string::npos) end = design.size();
    const std::string line = design.substr(from, end - from);
    from = end + 1;
    const bool room = records < kRecords;
    const bool single = line.find(',') == std::string::npos && !line.empty() && line.back() == ';';
    const bool declaration =
        single && (vhdl ? starts(line, "  signal ") : starts(line, "  logic "));
    const bool assignment =
        single && (vhdl ? starts(line, "  ") && line[2] != ' ' && line.find(" <= ") != std::string::npos
                        : starts(line, "  assign "));
    const std::string id = "r" + std::to_string(records);
    const std::string x = std::to_string(records * 10 % 4000);
    if (room && declaration) {
      out += line + comment + id + "\n";
      entries += (vhdl ? "-- " : "  ") + id + " = signal(" + x + ", 40)\n";
      ++records;
    } else if (room && assignment) {
      out += vhdl ? "-- @vorlen.begin " + id + "\n" : "/* @vorlen.begin " + id + " */\n";
      out += line + "\n";
      out += vhdl ? "-- @vorlen.end " + id + "\n" : "/* @vorlen.end " + id + " */\n";
      entries += (vhdl ? "-- " : "  ") + id + " = block(" + x + ", 80, 120, 60) with {\"name\":\"n" +
                 std::to_string(records) + "\"}\n";
      ++records;
    } else {
      out += line;
      if (end < design.size()) out += '\n';
    }
  }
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

// A one-character edit inside a process past the middle, derived back to stage 4, against a
// fresh document of the same text to stage 4: the iteration time is the edit's.
void BM_EditWithMetadata(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const Language language = static_cast<Language>(state.range(0));
  int records = 0;
  const std::string text = text_of(state, records);
  // The first number literal's first digit after the place inside a process.
  std::size_t at = hdl_bench::inside_process(text);
  while (at < text.size() && !(std::isdigit(static_cast<unsigned char>(text[at])) &&
                               !std::isalnum(static_cast<unsigned char>(text[at - 1])) &&
                               text[at - 1] != '_'))
    ++at;
  const std::string digits[2] = {text.substr(at, 1), text[at] == '7' ? "8" : "7"};
  Document document = Document::create(text, language);
  (void)document.finish();
  bool changed = false;
  double edit_seconds = 0;
  double scratch_seconds = 0;
  for (auto _ : state) {
    {
      const auto start = clock::now();
      Document fresh = Document::create(document.graph().text(), language);
      benchmark::DoNotOptimize(fresh.finish());
      scratch_seconds += std::chrono::duration<double>(clock::now() - start).count();
    }
    const auto start = clock::now();
    hdl_engine::source::Change change{at, at + 1, digits[changed ? 0 : 1]};
    changed = !changed;
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    benchmark::DoNotOptimize(document.finish());
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    state.SetIterationTime(seconds);
    edit_seconds += seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["edit_us"] = benchmark::Counter(edit_seconds * 1e6 / n);
  state.counters["scratch_us"] = benchmark::Counter(scratch_seconds * 1e6 / n);
  state.counters["ratio"] = benchmark::Counter(scratch_seconds / edit_seconds);
  state.counters["records"] = records;
  label(state, text.size());
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{static_cast<int>(Language::sv), static_cast<int>(Language::vhdl)},
                  {static_cast<int>(Shape::many_units), static_cast<int>(Shape::one_unit)}});
}

BENCHMARK(BM_ReadAndProject)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditWithMetadata)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
