// Writing a layout import's result for a drawing at the reader's size limit: its JSON text
// handed on in pieces, as a reply leaves the program, against the value tree written whole;
// and one whole import's loading and writing from a project on disk. Beside the time, the
// most heap held at once (counted at every allocation) from before the result was built.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "app/designer/document.hpp"
#include "app/designer/layout/load.hpp"
#include "app/designer/layout/prepared.hpp"
#include "bench/designs.hpp"
#include "bench/drawings.hpp"
#include "bench/steady_heap.hpp"
#include "engine/json/writer.hpp"

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_live += malloc_usable_size(p);
  if (g_live > g_peak) g_peak = g_live;
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace hdl_app::designer;
using hdl_bench::Language;
using hdl_bench::Shape;

constexpr double kMiB = 1 << 20;

const std::string& drawing_text() {
  static const std::string text = hdl_bench::make_drawing(max_document_bytes, 0, true);
  return text;
}

// A result as a state-machine import leaves it: a machine's states and routes prepared, a few
// details retained, and the drawing kept whole.
layout::PreparedLayout prepared(Shape shape) {
  layout::PreparedLayout out;
  out.source_path = "lib/hdl/core.sv";
  out.machine_uid = "1";
  out.state = "st";
  out.world_scale = 0.5;
  out.source_before = hdl_bench::design(Language::sv, shape, hdl_bench::core_bytes(Language::sv));
  std::string& after = out.source_after;
  after = out.source_before;
  for (std::uint64_t i = 0; i < 256; ++i) {
    const std::uint64_t at = out.source_before.size() * i / 256;
    hdl_engine::presentation::SourceEdit& edit = out.edits.emplace_back();
    edit.span = {at, at};
    edit.text = "/* @diagram {\"x\":" + std::to_string(i * 40) + ",\"y\":0} */";
    layout::LayoutObject& object = out.objects.emplace_back();
    object.element = i;
    object.kind = i % 2 ? "Transition" : "State";
    object.name = "s" + std::to_string(i);
    object.span = {at, at + 8};
    object.presentation.x = static_cast<double>(i) * 40;
    object.presentation.y = 0;
    object.presentation.width = 32;
    object.presentation.height = 16;
    object.status = "prepared";
  }
  for (std::uint64_t i = 0; i < 32; ++i) out.retained.push_back({i * 3, "A native note stays in the drawing."});
  out.design_path = "lib/hds/core/fsm.sm";
  const std::string& bytes = drawing_text();
  out.native_bytes.assign(bytes.begin(), bytes.end());
  return out;
}

// Pieces leave as a reply's would: counted, then the string is reused.
struct Sink {
  std::size_t written = 0;
  hdl_engine::json::Spill spill = [this](std::string& piece) {
    written += piece.size();
    piece.clear();
  };
};

void report(benchmark::State& state, std::size_t written, std::size_t record, std::size_t peak) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["drawing_MiB"] = static_cast<double>(drawing_text().size()) / kMiB;
  state.counters["json_MiB"] = static_cast<double>(written) / kMiB;
  state.counters["record_MiB"] = static_cast<double>(record) / kMiB;
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}

// Building the record and writing it, each iteration; the building is left out of the time.
void BM_WritePrepared(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  drawing_text();
  std::size_t written = 0;
  std::size_t record = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t base = g_live;
    g_peak = g_live;
    const layout::PreparedLayout layout = prepared(shape);
    record = g_live - base;
    Sink sink;
    std::string rest;
    state.ResumeTiming();
    layout::write_prepared(rest, layout, &sink.spill);
    state.PauseTiming();
    written = sink.written + rest.size();
    peak = g_peak - base;
    state.ResumeTiming();
  }
  state.SetLabel(hdl_bench::shape_name(shape));
  report(state, written, record, peak);
}
BENCHMARK(BM_WritePrepared)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same result as a value tree written to one string: the tree built within the time.
void BM_WritePreparedTree(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  drawing_text();
  std::size_t written = 0;
  std::size_t record = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t base = g_live;
    g_peak = g_live;
    const layout::PreparedLayout layout = prepared(shape);
    record = g_live - base;
    state.ResumeTiming();
    std::string text;
    hdl_engine::json::write(text, layout::serialize_prepared(layout));
    state.PauseTiming();
    written = text.size();
    peak = g_peak - base;
    state.ResumeTiming();
  }
  state.SetLabel(hdl_bench::shape_name(shape));
  report(state, written, record, peak);
}
BENCHMARK(BM_WritePreparedTree)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A temporary project whose one drawing, at the size limit, is bound to a 100 KB module.
class DiskProject {
 public:
  DiskProject() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hdl-vorlen-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    write("p.hdp", "[hdl]\nlib = hdl\n[hds]\nlib = hds\n");
    write("hdl/core.sv", hdl_bench::design(Language::sv, Shape::one_unit, hdl_bench::core_bytes(Language::sv)));
    const std::string identity =
        "  VExpander (VariableExpander\n    vvMap [\n      (vvPair variable \"entity_name\" value \"core_top\")\n"
        "    ]\n  )\n";
    write("hds/core/fsm.sm", hdl_bench::make_drawing(max_document_bytes, 0, true, identity));
  }
  ~DiskProject() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << bytes;
  }
  std::string root_;
};

// Loading (the project inspected, the drawing read twice over, the module derived), starting
// the result and writing it: the whole of one import but its preparation.
void BM_LoadAndWrite(benchmark::State& state) {
  const DiskProject project;
  const layout::Request request{project.path("p.hdp"), "lib", "hds/core/fsm.sm", "1", 0.5, {0.0, 0.0}};
  std::size_t written = 0;
  std::size_t record = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_live;
    g_peak = g_live;
    auto loaded = layout::load(request);
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    const layout::PreparedLayout layout = layout::start_prepared(loaded.value());
    record = g_live - base;
    Sink sink;
    std::string rest;
    layout::write_prepared(rest, layout, &sink.spill);
    written = sink.written + rest.size();
    peak = g_peak - base;
  }
  report(state, written, record, peak);
}
BENCHMARK(BM_LoadAndWrite)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
