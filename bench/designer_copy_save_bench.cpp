// Saving an imported copy from its application request: the request text read, the archive
// decoded, both files written; the flush to storage timed apart. Two shapes: one copy of a
// 64 MiB drawing (about 250 MB of request text) and a copy of a 64 KiB drawing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/core.hpp"
#include "app/designer/copy/save.hpp"
#include "bench/steady_heap.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace copy = hdl_app::designer::copy;
namespace json = hdl_engine::json;
using Clock = std::chrono::steady_clock;

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hdl-vorlen-save-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// A drawing's bytes: text-like, with every byte value now and then.
copy::Archive archive_of(std::size_t drawing_bytes) {
  copy::Archive a;
  a.source_path = "hdl/controller.sv";
  a.machine_uid = "42";
  a.world_scale = 0.02;
  a.world_origin = {10.0, -5.0};
  a.project_document.path = "project.hdp";
  a.project_document.bytes.assign(4096, 'p');
  a.native_document.path = "lib/controller/fsm.sm";
  a.native_document.bytes.resize(drawing_bytes);
  for (std::size_t i = 0; i < drawing_bytes; ++i)
    a.native_document.bytes[i] = static_cast<std::uint8_t>(i % 61 == 0 ? i * 7 : 32 + i % 90);
  a.retained = {"A note outside any state stays in the drawing."};
  return a;
}

std::string copy_text() {
  std::string text = "module controller(input logic clk, input logic rst);\n";
  for (int i = 0; i < 2000; ++i) text += "  // state " + std::to_string(i) + " of the machine\n";
  return text + "endmodule\n";
}

std::string request_text(const std::string& path, const copy::Archive& archive) {
  json::Value request = json::Value::object();
  request.set("op", "designer-import-save-copy");
  request.set("path", path);
  request.set("text", copy_text());
  request.set("archive", archive.to_value());
  return json::to_string(request);
}

void remove_saved(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(copy::archive_path(path));
}

// The whole request through the application core, flush included.
void BM_SaveCopyRequest(benchmark::State& state) {
  Folder folder;
  const std::string path = folder.path + "/controller.imported.sv";
  const std::string text = request_text(path, archive_of(static_cast<std::size_t>(state.range(0))));
  hdl_app::ApplicationCore core;
  for (auto _ : state) {
    const std::string reply = core.request(text);
    if (reply.rfind(R"({"ok":true)", 0) != 0) state.SkipWithError(reply.c_str());
    state.PauseTiming();
    remove_saved(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["request_MB"] = static_cast<double>(text.size()) / 1e6;
}

// The same steps as the core takes them (read, decode, save), with the time spent flushing to
// storage taken out of the rate and reported on its own.
void BM_SaveCopyStages(benchmark::State& state) {
  Folder folder;
  const std::string path = folder.path + "/controller.imported.sv";
  const std::string text = request_text(path, archive_of(static_cast<std::size_t>(state.range(0))));
  Clock::duration flushing{}, parsing{}, all_flushing{}, all_parsing{};
  copy::SaveHooks hooks;
  hooks.flush = [&flushing](int fd) {
    const auto start = Clock::now();
    const int result = ::fsync(fd);
    flushing += Clock::now() - start;
    return result;
  };
  for (auto _ : state) {
    flushing = {};
    const auto start = Clock::now();
    auto tree = json::parse(text);
    const auto decoded = Clock::now();
    auto archive = copy::Archive::from_value(*tree.value().find("archive"));
    auto saved = copy::save_copy(tree.value().find("path")->as_string(),
                                 tree.value().find("text")->as_string(), archive.value(), &hooks);
    const auto end = Clock::now();
    if (!saved) state.SkipWithError(saved.error().c_str());
    parsing = decoded - start;
    all_parsing += parsing;
    all_flushing += flushing;
    state.SetIterationTime(std::chrono::duration<double>(end - start - flushing).count());
    remove_saved(path);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["request_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(all_parsing).count() / n;
  state.counters["flush_ms"] = std::chrono::duration<double, std::milli>(all_flushing).count() / n;
}

BENCHMARK(BM_SaveCopyRequest)->Arg(64 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCopyStages)->Arg(64 << 20)->Arg(64 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
