// The symbol import of a module symbol and of a text block, in a project of 200 small HDL files
// (many small units) and in one whose bound module is over 100 KB (one large unit), against one
// inspection of the same project and one analysis of the bound text: an import reads the
// project once and analyses the text up to three times, so it should cost about one inspection
// plus a few analyses.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/designer/layout/request.hpp"
#include "bench/designer_runs.hpp"
#include "engine/document/document.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hdl_app::designer;

using hdl_bench::write_file;

// A module of n continuous assignments, the last one "assign q = d;".
std::string module(const std::string& name, int n) {
  std::string out = "module " + name + "(input logic d, output logic q, output logic [" + std::to_string(n) + ":0] w);\n";
  for (int i = 0; i < n; ++i) out += "  assign w[" + std::to_string(i) + "] = d ^ w[" + std::to_string(i + 1) + "];\n";
  return out + "  assign q = d;\nendmodule\n";
}

std::string symbols(const std::string& entity) {
  return "DocumentHdrVersion \"5.1\"\nmodel (Symbol\n  VExpander (VariableExpander vvMap [\n"
         "    (vvPair variable \"entity_name\" value \"" + entity + "\")])\n"
         "  (SymbolBody uid \"7\" shape (Rectangle xt \"0,0,100,50\") elements [\n"
         "    (CptPort thePort (LogicalPort m 1 decl (Decl n \"q\")) shape (CptPortShape xt \"100,20,110,30\"))])\n"
         "  (HdlText uid \"b\" shape (Rectangle xt \"0,0,40,20\") optionalChildren [\n"
         "    (Text tm \"HdlTextMgr\" st \"assign q = d;\")])\n)\n";
}

struct Project {
  fs::path root;
  std::string file;
  std::string top;  // the bound text
  ~Project() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// `fillers` other modules with a drawing each, and the top module of `assigns` assignments.
const Project& project(const std::string& tag, int fillers, int assigns) {
  static std::vector<std::unique_ptr<Project>> made;
  auto p = std::make_unique<Project>();
  p->root = fs::temp_directory_path() / ("hdl-vorlen-shape-import-bench-" + tag);
  fs::remove_all(p->root);
  write_file(p->root / "p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  for (int i = 0; i < fillers; ++i) {
    const std::string name = "filler" + std::to_string(i);
    write_file(p->root / "lib/hdl" / (name + ".sv"), module(name, 3));
    write_file(p->root / "lib/hds" / name / "symbol.sb", symbols(name));
  }
  p->top = module("top", assigns);
  write_file(p->root / "lib/hdl/top.sv", p->top);
  write_file(p->root / "lib/hds/top/symbol.sb", symbols("top"));
  p->file = (p->root / "p.hdp").string();
  made.push_back(std::move(p));
  return *made.back();
}

const Project& small_units() {
  static const Project& p = project("small", 199, 3);
  return p;
}
const Project& large_unit() {
  static const Project& p = project("large", 3, 3000);  // about 110 KB
  return p;
}

void analyse(benchmark::State& state, const Project& p) {
  for (auto _ : state) {
    auto document = hdl_engine::Document::create(p.top, hdl_engine::lexer::Language::sv);
    if (!document.finish()) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.top.size()));
}

// Through the layout preparation, which hands "shape:" machines to the symbol import.
void import(benchmark::State& state, const Project& p, const std::string& uid) {
  hdl_bench::prepare_layout(state, layout::Request{p.file, "lib", "lib/hds/top/symbol.sb", uid, 1, {0, 0}});
}

void BM_InspectSmallUnits(benchmark::State& state) { hdl_bench::inspect_project(state, small_units().file); }
void BM_AnalyseSmallUnitsTop(benchmark::State& state) { analyse(state, small_units()); }
void BM_ImportModuleSymbolSmallUnits(benchmark::State& state) { import(state, small_units(), "shape:7"); }
void BM_ImportTextBlockSmallUnits(benchmark::State& state) { import(state, small_units(), "shape:b"); }
void BM_InspectLargeUnit(benchmark::State& state) { hdl_bench::inspect_project(state, large_unit().file); }
void BM_AnalyseLargeUnit(benchmark::State& state) { analyse(state, large_unit()); }
void BM_ImportModuleSymbolLargeUnit(benchmark::State& state) { import(state, large_unit(), "shape:7"); }
void BM_ImportTextBlockLargeUnit(benchmark::State& state) { import(state, large_unit(), "shape:b"); }

BENCHMARK(BM_InspectSmallUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseSmallUnitsTop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportModuleSymbolSmallUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTextBlockSmallUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectLargeUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseLargeUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportModuleSymbolLargeUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTextBlockLargeUnit)->Unit(benchmark::kMillisecond);

}  // namespace
