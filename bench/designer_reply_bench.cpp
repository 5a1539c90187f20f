// The desktop's prepare reply written straight to text, against the archive's own writer on the
// same archive: the reply adds the HDL text before and after and its edits. Two shapes: a 4 MB
// drawing and a 64 KiB one.
#include <benchmark/benchmark.h>

#include <string>

#include "app/designer/copy/import.hpp"
#include "bench/drawings.hpp"
#include "bench/steady_heap.hpp"

namespace {

namespace copy = hdl_app::designer::copy;

// Builds the one input that both benchmarks time, so their figures differ by the writer and not by
// the data. drawing_bytes sizes the native drawing; the HDL text, the edits and the project text
// are the same for both sizes.
copy::PreparedCopy prepared_of(std::size_t drawing_bytes) {
  copy::PreparedCopy p;
  p.name = "controller.imported.sv";
  p.state = "source-bound-layout-prepared-partial";
  p.source_before = "module controller(input logic clk, input logic rst);\n";
  for (int i = 0; i < 200; ++i) p.source_before += "  // state " + std::to_string(i) + " of the machine\n";
  p.source_before += "endmodule\n";
  p.source_after = p.source_before;
  for (int i = 0; i < 40; ++i) {
    const std::string note = "  // @zuzuzoviz s" + std::to_string(i) + " {\"shape\":{\"x\":" + std::to_string(i * 40) + "}}\n";
    // The module header on the first line is 52 characters long, so offset 52 falls after its ");"
    // and before the newline. The empty span {52, 52} marks an insertion that replaces nothing.
    p.edits.push_back({{52, 52}, note});
    p.source_after.insert(52, note);
  }
  p.states = 40;
  p.routes = 39;
  copy::Archive& a = p.archive;
  a.source_path = "hdl/controller.sv";
  a.machine_uid = "{0B4F1C2E-7A35-4D0B-9E61-3C2A1F8D9E77}";
  a.world_scale = 0.02;
  a.project_document.path = "project.hdp";
  const std::string project = "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n";
  a.project_document.bytes.assign(project.begin(), project.end());
  a.native_document.path = "lib/hds/controller/fsm.sm";
  const std::string drawing = hdl_bench::make_drawing(drawing_bytes, 0, true);
  a.native_document.bytes.assign(drawing.begin(), drawing.end());
  a.retained = {"Action boxes of s3 stay in the drawing.", "A note outside any state stays in the drawing."};
  return p;
}

void BM_ArchiveAlone(benchmark::State& state) {
  const copy::PreparedCopy p = prepared_of(static_cast<std::size_t>(state.range(0)));
  // Declared outside the loop so that later iterations can reuse the storage grown by the first,
  // which leaves mostly the writing itself in the time.
  std::string out;
  for (auto _ : state) {
    out.clear();
    p.archive.write_json(out);
    benchmark::DoNotOptimize(out.data());
  }
  // p does not change between iterations, so the size of the last text stands for each of them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_PrepareReply(benchmark::State& state) {
  const copy::PreparedCopy p = prepared_of(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    copy::write_json(out, p);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts the reply's own length, which includes more than the archive, so compare the
  // times as well as the bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

BENCHMARK(BM_ArchiveAlone)->Arg(4 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareReply)->Arg(4 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
