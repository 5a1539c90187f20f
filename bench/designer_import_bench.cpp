// "designer-import-inspect" and "designer-import-prepare" of a generated project holding 50
// state machines of 40 states each, against one inspection of that project, in the two
// shapes: 50 HDL files of one module and 50 drawings (many small units), or one module of
// about 150 KB with all 50 machines and one drawing of 50 diagrams (one large unit). The
// import inspection should cost at most twice the project inspection, a preparation of one
// machine at most three times. Within one core, which keeps the project's scan, a later
// preparation of another machine should cost at most a quarter of the first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/designer/copy/import.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_cache.hpp"
#include "bench/designer_runs.hpp"
#include "bench/steady_heap.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hdl_app::designer;

constexpr int kMachines = 50;
constexpr int kStates = 40;

using hdl_bench::write_file;

std::string state_name(int k, int i) { return "K" + std::to_string(k) + "_S" + std::to_string(i); }

// Machine k's declarations and process: it steps through its states on go.
std::string machine(int k) {
  const std::string var = "state_" + std::to_string(k);
  std::string states, arms;
  for (int i = 0; i < kStates; ++i) {
    states += (i ? ", " : "") + state_name(k, i);
    arms += "      " + state_name(k, i) + ": if (go) " + var + " <= " + state_name(k, (i + 1) % kStates) + ";\n";
  }
  return "  typedef enum logic [7:0] {" + states + "} st" + std::to_string(k) + "_t;\n  st" + std::to_string(k) +
         "_t " + var + ";\n  always_ff @(posedge clk)\n    case (" + var + ")\n" + arms + "    endcase\n";
}

std::string module(const std::string& name, int first, int count) {
  std::string out = "module " + name + "(input logic clk, go);\n";
  for (int k = first; k < first + count; ++k) out += machine(k);
  return out + "endmodule\n";
}

// Machine k's diagram, its states in a row joined by routes; record ids from k * 1000.
std::string diagram(int k) {
  const int base = k * 1000 + 1;
  const std::string id = std::to_string(base);
  std::string out = "*" + id + " (Design name (Text st \"machine " + std::to_string(k) + "\") topDiagram &" +
                    std::to_string(base + 1) + ")\n*" + std::to_string(base + 1) + " (StateDiagram uid \"m" +
                    std::to_string(k) + "\" children [\n";
  for (int i = 0; i < kStates; ++i)
    out += "  *" + std::to_string(base + 2 + i) + " (State uid \"s" + std::to_string(k) + "_" + std::to_string(i) +
           "\" name (Text st \"" + state_name(k, i) + "\") shape (Circle xt \"" + std::to_string(i * 100) + ",0," +
           std::to_string(i * 100 + 40) + ",40\"))\n";
  for (int i = 0; i + 1 < kStates; ++i)
    out += "  (Transition start &" + std::to_string(base + 2 + i) + " end &" + std::to_string(base + 3 + i) +
           " cond (Text st \"go\") shape (Spline pts [\"" + std::to_string(i * 100 + 40) + ",20\" \"" +
           std::to_string(i * 100 + 100) + ",20\"]))\n";
  return out + "])\n";
}

struct Project {
  fs::path root;
  std::string path;
  std::string design;  // the drawing of machine 0
  ~Project() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Shape 0: one module and one drawing per machine; shape 1: one of each for all.
const Project& project(int shape) {
  static std::map<int, Project> made;
  if (const auto found = made.find(shape); found != made.end()) return found->second;
  Project& p = made[shape];
  std::string pattern = (fs::temp_directory_path() / "hdl-vorlen-import-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  p.root = pattern;
  p.path = (p.root / "p.hdp").string();
  write_file(p.path, "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  if (shape == 0) {
    for (int k = 0; k < kMachines; ++k) {
      const std::string name = "fsm" + std::to_string(k);
      write_file(p.root / "lib/hdl" / (name + ".sv"), module(name, k, 1));
      write_file(p.root / "lib/hds" / name / "fsm.sm", hdl_bench::designer_drawing(name, diagram(k)));
    }
    p.design = "lib/hds/fsm0/fsm.sm";
  } else {
    write_file(p.root / "lib/hdl/top.sv", module("top", 0, kMachines));
    std::string body;
    for (int k = 0; k < kMachines; ++k) body += diagram(k);
    write_file(p.root / "lib/hds/top/fsm.sm", hdl_bench::designer_drawing("top", body));
    p.design = "lib/hds/top/fsm.sm";
  }
  return p;
}

const char* label(int shape) { return shape == 0 ? "many_units" : "one_unit"; }

void BM_InspectProject(benchmark::State& state) {
  const Project& p = project(static_cast<int>(state.range(0)));
  state.SetLabel(label(static_cast<int>(state.range(0))));
  hdl_bench::inspect_project(state, p.path);
}

void BM_InspectImport(benchmark::State& state) {
  const Project& p = project(static_cast<int>(state.range(0)));
  state.SetLabel(label(static_cast<int>(state.range(0))));
  std::size_t offered = 0;
  for (auto _ : state) {
    auto inspection = copy::inspect_import(p.path);
    if (!inspection) {
      state.SkipWithError(inspection.error().c_str());
      break;
    }
    offered = 0;
    for (const auto& choice : inspection.value().choices) offered += choice.unavailable ? 0 : 1;
    benchmark::DoNotOptimize(inspection);
  }
  if (offered != kMachines) state.SkipWithError("machines missing");
}

// The import inspection again in a core that has scanned the project.
void BM_InspectImportAgainInCore(benchmark::State& state) {
  const Project& p = project(static_cast<int>(state.range(0)));
  state.SetLabel(label(static_cast<int>(state.range(0))));
  project::ScanCache cache;
  if (!copy::inspect_import(p.path, &cache)) {
    state.SkipWithError("first inspection failed");
    return;
  }
  for (auto _ : state) {
    auto inspection = copy::inspect_import(p.path, &cache);
    if (!inspection) {
      state.SkipWithError(inspection.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(inspection);
  }
  if (cache.scans() != 1) state.SkipWithError("the project was scanned again");
}

// Machine 0 of the project: its layout prepared, its copy named and archived.
void BM_PrepareImport(benchmark::State& state) {
  const Project& p = project(static_cast<int>(state.range(0)));
  state.SetLabel(label(static_cast<int>(state.range(0))));
  const layout::Request request{p.path, "lib", p.design, "m0", 1, {0, 0}};
  for (auto _ : state) {
    auto prepared = copy::prepare_import(request);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prepared);
  }
}

// Preparations within one core, which keeps the project's scan while its files stand: the
// first pays the scan, every later one of another machine only its own drawing and module.
// A later one should cost at most a quarter of the first.
void BM_PrepareFirstInCore(benchmark::State& state) {
  const Project& p = project(static_cast<int>(state.range(0)));
  state.SetLabel(label(static_cast<int>(state.range(0))));
  const layout::Request request{p.path, "lib", p.design, "m0", 1, {0, 0}};
  for (auto _ : state) {
    project::ScanCache cache;
    auto prepared = copy::prepare_import(request, {}, &cache);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prepared);
  }
}

void BM_PrepareAnotherInCore(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const Project& p = project(shape);
  state.SetLabel(label(shape));
  project::ScanCache cache;
  if (!copy::prepare_import(layout::Request{p.path, "lib", p.design, "m0", 1, {0, 0}}, {}, &cache)) {
    state.SkipWithError("first preparation failed");
    return;
  }
  int k = 0;
  for (auto _ : state) {
    k = k % (kMachines - 1) + 1;
    // Many small units: each machine has a drawing of its own.
    const std::string design = shape == 0 ? "lib/hds/fsm" + std::to_string(k) + "/fsm.sm" : p.design;
    auto prepared = copy::prepare_import(layout::Request{p.path, "lib", design, "m" + std::to_string(k), 1, {0, 0}},
                                         {}, &cache);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prepared);
  }
  if (cache.scans() != 1) state.SkipWithError("the project was scanned again");
}

// The layout preparation alone, which the copy preparation wraps: the difference is the copy's.
void BM_PrepareLayout(benchmark::State& state) {
  const Project& p = project(static_cast<int>(state.range(0)));
  state.SetLabel(label(static_cast<int>(state.range(0))));
  hdl_bench::prepare_layout(state, layout::Request{p.path, "lib", p.design, "m0", 1, {0, 0}});
}

BENCHMARK(BM_InspectProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectImportAgainInCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareFirstInCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareAnotherInCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
