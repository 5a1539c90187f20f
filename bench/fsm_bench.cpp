// State-machine projection benchmark: `fsm::project` over every module of a 1 MB design of
// 300 machines (one and two processes, both languages, 4 to 16 states with resets, enables
// and outputs; a third with an interrupt, a third with a nested machine), and over one module
// of thousands of regions holding a machine. Deriving the
// documents to their resolved outline runs beforehand; structure views are not counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/machines.hpp"
#include "bench/steady_heap.hpp"
#include "engine/document/document.hpp"
#include "engine/fsm/project.hpp"

namespace {

using namespace hdl_engine;
using lexer::Language;

// Half a megabyte of one language: 150 machines, then plain registers up to the size.
std::string machines_text(Language language, std::size_t bytes) {
  std::string out = hdl_bench::machines::many_units(language, 150, language == Language::sv ? 7 : 11);
  for (int n = 0; out.size() < bytes; ++n) {
    const std::string r = std::to_string(n);
    out += language == Language::sv
               ? "module reg_" + r + " (input logic clk, input logic [7:0] d, output logic [7:0] q);\n"
                 "  always_ff @(posedge clk) q <= d;\n  assign p = q ^ d;\nendmodule\n\n"
               : "entity reg_" + r + " is port (clk : in std_logic; d : in std_logic_vector(7 "
                 "downto 0); q : out std_logic_vector(7 downto 0)); end entity;\n"
                 "architecture rtl of reg_" + r + " is begin\n  process (clk) begin\n"
                 "    if rising_edge(clk) then q <= d; end if;\n  end process;\nend architecture;\n\n";
  }
  return out;
}

Document resolved(const std::string& text, Language language) {
  Document document = Document::create(text, language);
  for (int stage = 0; stage < 3; ++stage) document.derive(document.revision());
  return document;
}

// The interrupt records are gathered from the document's annotations (read once per parse,
// before the views) as the derivation gathers them.
std::size_t project_all(const Document& document, std::vector<model::Diagnostic>& sink) {
  std::size_t views = 0;
  const fsm::interrupts::Records interrupts(document.metadata().annotations);
  for (const model::Module& module : document.resolved_syntax().modules)
    views +=
        fsm::project(module, document.language(), document.tokens(), sink, &interrupts).size();
  return views;
}

void BM_FsmProject(benchmark::State& state) {
  const Document sv = resolved(machines_text(Language::sv, 512 << 10), Language::sv);
  const Document vhdl = resolved(machines_text(Language::vhdl, 512 << 10), Language::vhdl);
  std::size_t views = 0;
  for (auto _ : state) {
    std::vector<model::Diagnostic> sink;
    views = project_all(sv, sink) + project_all(vhdl, sink);
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(
      state.iterations() * (sv.tokens().text().size() + vhdl.tokens().text().size())));
  state.counters["views"] = static_cast<double>(views);
  // What the interrupt and parent steps found, so that a change of the design shows.
  std::size_t interrupts = 0, parents = 0;
  for (const Document* document : {&sv, &vhdl}) {
    std::vector<model::Diagnostic> sink;
    const fsm::interrupts::Records records(document->metadata().annotations);
    for (const model::Module& module : document->resolved_syntax().modules)
      for (const model::Graphic& view :
           fsm::project(module, document->language(), document->tokens(), sink, &records)) {
        parents += view.fsm && view.fsm->parent ? 1 : 0;
        for (const model::ViewNode& node : view.nodes) interrupts += node.kind == "interrupt";
      }
  }
  state.counters["interrupts"] = static_cast<double>(interrupts);
  state.counters["parents"] = static_cast<double>(parents);
}

// One module of `regions` regions (as the views benchmark builds it) that holds a machine.
std::string wide_module(int regions) {
  std::string out =
      "module wide (input logic clk, input logic rst_n, input logic go, input logic [7:0] in,\n"
      "  output logic [7:0] out, output logic busy);\n"
      "  typedef enum logic [3:0] {" + hdl_bench::machines::list(12, "S", ", ") + "} st_t;\n  st_t state;\n";
  const int chain = regions / 2;
  for (int i = 0; i < chain; ++i)
    out += "  logic [7:0] w" + std::to_string(i) + ", r" + std::to_string(i) + ";\n";
  for (int i = 0; i < chain; ++i) {
    const std::string n = std::to_string(i);
    const std::string prev = i == 0 ? "in" : "w" + std::to_string(i - 1);
    out += "  assign w" + n + " = " + prev + " ^ (in & r" + n + ");\n";
    out += "  always_ff @(posedge clk) r" + n + " <= w" + n + " + r" + n + ";\n";
    if (i == chain / 2) {
      out += "  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) state <= S0;\n"
             "    else case (state)\n";
      for (int s = 0; s < 12; ++s)
        out += "      S" + std::to_string(s) + ": if (go) begin state <= S" +
               std::to_string((s + 1) % 12) + "; busy <= 1; end\n";
      out += "      default: state <= S0;\n    endcase\n";
    }
  }
  out += "  assign out = w" + std::to_string(chain - 1) + ";\nendmodule\n";
  return out;
}

void BM_FsmProjectWideModule(benchmark::State& state) {
  const Document document = resolved(wide_module(static_cast<int>(state.range(0))), Language::sv);
  const model::Module& module = document.resolved_syntax().modules.front();
  std::size_t views = 0;
  for (auto _ : state) {
    std::vector<model::Diagnostic> sink;
    views = fsm::project(module, Language::sv, document.tokens(), sink).size();
    benchmark::DoNotOptimize(sink);
  }
  state.counters["views"] = static_cast<double>(views);
  state.counters["per_region"] = benchmark::Counter(
      static_cast<double>(module.regions.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FsmProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FsmProjectWideModule)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace
