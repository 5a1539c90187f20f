// The window: from the program's start to the page's first frame and to the example's first
// fully derived snapshot from the page build's worker; and serving the engine's file from the
// program's table against a bare Brotli decompression of it. Runs itself under a virtual X
// server when no display is set.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/designer/copy/archive.hpp"
#include "bench/retained_archive.hpp"
#include "desktop/assets/assets.hpp"
#include "desktop/platform/linux/window/gtk_shell_impl.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace assets = hdl_vorlen_desktop::assets;
namespace json = hdl_engine::json;

const assets::Asset* engine_asset() { return assets::find_asset(assets::embedded_assets(), "/engine.wasm"); }

void BM_BareBrotliDecompress(benchmark::State& state) {
  const assets::Asset* engine = engine_asset();
  if (!engine) return state.SkipWithError("this build carries no engine");
  std::vector<std::uint8_t> out(engine->plain_size);
  for (auto _ : state) {
    std::size_t size = out.size();
    BrotliDecoderDecompress(engine->size, engine->data, &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * engine->plain_size));
}
BENCHMARK(BM_BareBrotliDecompress)->Unit(benchmark::kMillisecond);

// The first request of a start: decompressed into fresh memory and kept.
void BM_ServeEngineFirstTime(benchmark::State& state) {
  const assets::Asset* engine = engine_asset();
  if (!engine) return state.SkipWithError("this build carries no engine");
  hdl_vorlen_desktop::platform::gtk::GtkShell::Impl shell;
  for (auto _ : state) {
    GBytes* bytes = shell.plain_bytes(*engine);
    benchmark::DoNotOptimize(bytes);
    g_bytes_unref(bytes);
    for (auto& [key, kept] : shell.kept) g_bytes_unref(kept);
    shell.kept.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * engine->plain_size));
}
BENCHMARK(BM_ServeEngineFirstTime)->Unit(benchmark::kMillisecond);

// Every later request (the worker's fetch): the kept bytes.
void BM_ServeEngineKept(benchmark::State& state) {
  const assets::Asset* engine = engine_asset();
  if (!engine) return state.SkipWithError("this build carries no engine");
  hdl_vorlen_desktop::platform::gtk::GtkShell::Impl shell;
  g_bytes_unref(shell.plain_bytes(*engine));
  for (auto _ : state) {
    GBytes* bytes = shell.plain_bytes(*engine);
    benchmark::DoNotOptimize(bytes);
    g_bytes_unref(bytes);
  }
  for (auto& [key, kept] : shell.kept) g_bytes_unref(kept);
}
BENCHMARK(BM_ServeEngineKept);

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string worker_key() {
  for (const auto& asset : assets::embedded_assets())
    if (asset.key.starts_with("/assets/analysis.worker-")) return std::string(asset.key);
  return {};
}

// One start of the program with these steps and a fresh profile in `home`; its report, or an
// empty array. `started` is the epoch time just before the start.
json::Array run_steps(const fs::path& home, json::Array steps, double& started) {
  std::ofstream(home / "steps.json") << json::to_string(json::Value(std::move(steps)));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  env.push_back("HDL_VORLEN_TEST_STEPS=" + (home / "steps.json").string());
  env.push_back("HDL_VORLEN_TEST_REPORT=" + (home / "report.json").string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = HDL_VORLEN_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  started = epoch_ms();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(home / "report.json");
  auto report = json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  if (!report.ok() || !report.value().is_array()) return {};
  return report.value().as_array();
}

// One start with a fresh profile: milliseconds from the start to the first paint and to the
// example's first stage-4 record.
bool start_once(const fs::path& home, double& paint_ms, double& stage4_ms) {
  fs::remove_all(home);
  fs::create_directories(home / "cache");
  std::ifstream example(HDL_EXAMPLES "/counter.sv");
  std::string text((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>()), quoted;
  json::append_quoted(quoted, text);
  // WebKitGTK keeps no paint timing: the first frame is the one after the page first shows its
  // workspace (a chosen document tab), taken as soon as the page has loaded.
  const std::string script = R"js(
    while (!document.querySelector('[role="tab"][aria-selected="true"]')) await new Promise((r) => requestAnimationFrame(r));
    const shown = await new Promise((r) => requestAnimationFrame(() => r(performance.timeOrigin + performance.now())));
    const worker = new Worker(")js" + worker_key() + R"js(", { type: "module" });
    const stage4 = await new Promise((resolve) => {
      worker.onmessage = (m) => { if (m.data.stage === 4) resolve(performance.timeOrigin + performance.now()); };
      worker.postMessage({ op: "project", sources: [{ document: "counter.sv", language: "sv", text: )js" + quoted +
                             R"js( }] });
      worker.postMessage({ op: "source", document: "counter.sv" });
    });
    return [shown, stage4];)js";
  double started = 0;
  const json::Array report = run_steps(home, json::Array{json::Value(json::Object{{"script", json::Value(script)}})}, started);
  if (report.size() < 2) return false;
  const json::Value* value = report[1].find("value");
  if (!value || !value->is_array()) return false;
  paint_ms = value->as_array()[0].as_f64() - started;
  stage4_ms = value->as_array()[1].as_f64() - started;
  return true;
}

void BM_WindowStart(benchmark::State& state) {
  if (!engine_asset() || worker_key().empty()) return state.SkipWithError("this build carries no page build");
  const fs::path home = fs::temp_directory_path() / "hdl-vorlen-window-bench";
  double paint_total = 0, stage4_total = 0;
  for (auto _ : state) {
    double paint = 0, stage4 = 0;
    if (!start_once(home, paint, stage4)) return state.SkipWithError("the program gave no report");
    paint_total += paint;
    stage4_total += stage4;
    state.SetIterationTime(stage4 / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = paint_total / n;
  state.counters["stage4_ms"] = stage4_total / n;
  fs::remove_all(home);
}
BENCHMARK(BM_WindowStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One start that opens, through the bridge and scripted choosers, a file with a retained
// Designer archive beside it holding a 64 MiB drawing: milliseconds from the call to the
// parsed record in the page, and the peak memory of the program and of its web process.
bool open_beside_archive(const fs::path& home, double& record_ms, double& program_mb, double& page_mb) {
  fs::remove_all(home);
  fs::create_directories(home / "cache");
  const fs::path file = home / "fsm.sv";
  std::ofstream(file) << "module fsm(input logic clk); endmodule\n";
  hdl_bench::write_largest_archive_beside(file.string());
  const std::string script = R"js(
    const started = performance.now();
    const [record] = await window.__HDL_VORLEN__.invoke("open_hdl_files", {});
    return [performance.now() - started, record.designerArchive.native_document.bytes.length];)js";
  json::Array steps{
      json::Value(json::Object{{"dialogs", json::Value(json::Object{{"open", json::Value(json::Array{json::Value(
                                                                          json::Array{json::Value(file.string())})})}})}}),
      json::Value(json::Object{{"script", json::Value(script)}}),
      json::Value(json::Object{{"memory", json::Value(true)}})};
  double started = 0;
  const json::Array results = run_steps(home, std::move(steps), started);
  if (results.size() < 4) return false;
  const json::Value* value = results[2].find("value");
  if (!value || !value->is_array() || value->as_array()[1].as_u64() != hdl_app::designer::copy::kNativeDocumentLimit)
    return false;
  record_ms = value->as_array()[0].as_f64();
  program_mb = results[3].find("program_kb")->as_f64() / 1024.0;
  page_mb = 0;
  // Process names are cut at 15 characters: "WebKitWebProces".
  for (const json::Value& child : results[3].find("children")->elements())
    if (child.find("name")->as_string().find("WebProces") != std::string::npos)
      page_mb = std::max(page_mb, child.find("peak_kb")->as_f64() / 1024.0);
  return true;
}

void BM_OpenBeside64MiBArchive(benchmark::State& state) {
  if (!engine_asset()) return state.SkipWithError("this build carries no page build");
  char pattern[] = "/tmp/hdl-vorlen-archive-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return state.SkipWithError("no temporary folder");
  const fs::path home = pattern;
  double program = 0, page = 0;
  for (auto _ : state) {
    double record = 0;
    if (!open_beside_archive(home, record, program, page)) return state.SkipWithError("the program gave no record");
    state.SetIterationTime(record / 1000);
  }
  state.counters["program_peak_MB"] = program;
  state.counters["page_peak_MB"] = page;
  fs::remove_all(home);
}
BENCHMARK(BM_OpenBeside64MiBArchive)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("HDL_VORLEN_BENCH_XVFB")) {
    ::setenv("HDL_VORLEN_BENCH_XVFB", "1", 1);
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1920x1200x24",
                                     fs::read_symlink("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    ::execvp("xvfb-run", v.data());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
