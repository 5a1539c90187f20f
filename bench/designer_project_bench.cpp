// Inspecting a Designer project against analysing its HDL files alone: 200 HDL files and 200
// drawings bound to their units, in the two shapes (many small units per file, or one large
// unit per file). The inspection reads, analyses, parses and binds everything; the figure to
// watch is its time over the HDL analysis alone.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/designer/drawing_report.hpp"
#include "app/designer/project.hpp"
#include "app/files.hpp"
#include "bench/designs.hpp"
#include "bench/drawings.hpp"
#include "bench/steady_heap.hpp"
#include "engine/document/document.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;

constexpr int kFiles = 200;
constexpr std::size_t kDrawingBytes = 50 << 10;
constexpr std::size_t kSmallUnitsBytes = 50 << 10;

struct Project {
  std::string root;
  std::string project_file;
  std::vector<std::pair<std::string, Language>> hdl_files;
  std::vector<std::string> drawing_files;
  std::uint64_t hdl_bytes = 0;
  std::uint64_t drawing_bytes = 0;

  ~Project() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string rename(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Generated once per shape and kept for the process, so both measurements read the same files.
const Project& project(Shape shape) {
  static std::map<Shape, std::unique_ptr<Project>> made;
  auto& slot = made[shape];
  if (slot) return *slot;
  slot = std::make_unique<Project>();
  std::string pattern = (std::filesystem::temp_directory_path() / "hdl-vorlen-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  slot->root = pattern;
  slot->project_file = pattern + "/bench.hdp";
  write(slot->project_file, "[hdl]\nlib = lib/hdl\n[hds]\nlib = $HDS_PROJECT_DIR/lib/hds\n");
  for (int i = 0; i < kFiles; ++i) {
    const Language language = i % 2 == 0 ? Language::sv : Language::vhdl;
    // Each file's units get names of their own, so that every drawing binds to one unit.
    const std::string prefix = "f" + std::to_string(i) + "_";
    const std::string unit = shape == Shape::many_units ? "acc_" : "core_top";
    const std::string text = rename(shape == Shape::many_units
                                        ? hdl_bench::design(language, kSmallUnitsBytes)
                                        : hdl_bench::one_unit(language, hdl_bench::core_bytes(language)),
                                    unit, prefix + unit);
    const std::string path = pattern + "/lib/hdl/unit" + std::to_string(i) + (language == Language::sv ? ".sv" : ".vhd");
    write(path, text);
    slot->hdl_files.emplace_back(path, language);
    slot->hdl_bytes += text.size();
    const std::string identity =
        "  VExpander (VariableExpander vvMap [(vvPair variable \"entity_name\" value \"" + prefix + unit +
        (shape == Shape::many_units ? std::to_string(i % 20) : "") + "\")])\n";
    const std::string drawing = hdl_bench::make_drawing(kDrawingBytes, 0, true, identity);
    slot->drawing_files.push_back(pattern + "/lib/hds/drawing" + std::to_string(i) + ".sm");
    write(slot->drawing_files.back(), drawing);
    slot->drawing_bytes += drawing.size();
  }
  return *slot;
}

void counters(benchmark::State& state, const Project& p, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["hdl_MB"] = static_cast<double>(p.hdl_bytes) / 1e6;
  state.counters["drawing_MB"] = static_cast<double>(p.drawing_bytes) / 1e6;
}

void BM_InspectProject(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const Project& p = project(shape);
  state.SetLabel(hdl_bench::shape_name(shape));
  std::size_t designs = 0;
  std::size_t matched = 0;
  for (auto _ : state) {
    auto inspection = hdl_app::designer::project::inspect(p.project_file);
    if (!inspection) {
      state.SkipWithError(inspection.error().c_str());
      return;
    }
    designs = inspection.value().libraries.at(0).designs.size();
    matched = 0;
    for (const auto& design : inspection.value().libraries.at(0).designs)
      matched += design.binding.status == "matched-module" ? 1 : 0;
    benchmark::DoNotOptimize(inspection);
  }
  if (designs != kFiles) state.SkipWithError("designs missing");
  state.counters["matched"] = static_cast<double>(matched);
  counters(state, p, p.hdl_bytes + p.drawing_bytes);
}
BENCHMARK(BM_InspectProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same HDL files, read and derived completely in private documents, and nothing else.
void BM_AnalyseHdlAlone(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const Project& p = project(shape);
  state.SetLabel(hdl_bench::shape_name(shape));
  for (auto _ : state) {
    for (const auto& [path, language] : p.hdl_files) {
      auto text = hdl_app::read_utf8_file(path);
      auto document = hdl_engine::Document::create(std::move(text).value(), language);
      auto finished = document.finish();
      benchmark::DoNotOptimize(finished);
      benchmark::DoNotOptimize(document.resolved_syntax().modules.size());
    }
  }
  counters(state, p, p.hdl_bytes);
}
BENCHMARK(BM_AnalyseHdlAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The drawings alone, read, parsed and inspected: with the HDL alone, what the inspection adds up.
void BM_InspectDrawingsAlone(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const Project& p = project(shape);
  state.SetLabel(hdl_bench::shape_name(shape));
  for (auto _ : state) {
    for (const std::string& path : p.drawing_files) {
      auto inspection = hdl_app::designer::inspect_file(path);
      benchmark::DoNotOptimize(inspection);
    }
  }
  counters(state, p, p.drawing_bytes);
}
BENCHMARK(BM_InspectDrawingsAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
