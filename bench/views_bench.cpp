// Structure view benchmark: the views of a 1 MB design, one module of which holds thousands
// of regions. Lexing, parsing, name resolution and instance resolution run beforehand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/steady_heap.hpp"
#include "engine/analysis/project.hpp"
#include "engine/analysis/resolve.hpp"
#include "engine/instances/resolve/resolve.hpp"
#include "engine/instances/resolve/scope.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using namespace hdl_engine;
using lexer::Language;

// One module of `regions` regions: chained assignments, registers and an instance every tenth.
std::string wide_module(int regions) {
  std::string out =
      "module wide (input logic clk, input logic [7:0] in, output logic [7:0] out);\n";
  // Each pass of the second loop makes at least two regions, so for an even count half as many
  // index pairs cover each w and r it can name. At 2000, 1000 pairs are declared and the loop
  // stops after i = 952.
  const int chain = regions / 2;
  for (int i = 0; i < chain; ++i) {
    const std::string n = std::to_string(i);
    out += "  logic [7:0] w" + n + ", r" + n + ";\n";
  }
  for (int i = 0, made = 0; made < regions; ++i) {
    const std::string n = std::to_string(i);
    // Each wire reads the one before it and the first reads the input port, so the assignments
    // form one long dependency chain.
    const std::string prev = i == 0 ? "in" : "w" + std::to_string(i - 1);
    out += "  assign w" + n + " = " + prev + " ^ (in & r" + n + ");\n";
    // The missing names are declared nowhere in this text, so each register also carries a name
    // that cannot resolve.
    out += "  always_ff @(posedge clk) r" + n + " <= w" + n + " + r" + n + " - missing" + n + ";\n";
    made += 2;
    // Ten passes give 21 regions. The second test keeps an instance from being added once the
    // count is reached: at 8000, 380 groups give 7980, ten more passes give 8000, and the instance
    // due at i = 3809 is left out.
    if (i % 10 == 9 && made < regions) {
      out += "  filter f" + n + " (.clk(clk), .d(w" + n + " & in), .q(r" + n + "));\n";
      ++made;
    }
  }
  out += "  assign out = w" + std::to_string(chain - 1) + ";\nendmodule\n\n";
  return out;
}

// The unit number goes into the module and instance names, so repeated copies stay distinct
// definitions in one text.
std::string small_module(int unit) {
  const std::string n = std::to_string(unit);
  return "module acc_" + n + " (input logic clk, input logic rst_n, input logic start,\n"
         "  input logic [7:0] sample, output logic [7:0] total, output logic done);\n"
         "  logic [7:0] sum;\n  logic [7:0] count;\n  logic [1:0] state;\n"
         "  always_ff @(posedge clk or negedge rst_n) begin\n"
         "    if (!rst_n) begin\n      sum <= '0;\n      count <= 0;\n"
         "    end else if (state == 2'd1) begin\n      sum <= sum + sample;\n"
         "      count <= count + 1;\n    end\n  end\n"
         "  always_comb begin\n    case (state)\n      2'd0: done = start;\n"
         "      default: done = count == 8'd200;\n    endcase\n  end\n"
         "  assign total = sum;\n  assign state = {start, done};\n"
         "  filter f_" + n + " (.clk(clk), .d(sample), .q());\n"
         "endmodule\n\n";
}

// The filter that the modules instantiate.
const char* const kFilter =
    "module filter (input logic clk, input logic [7:0] d, output logic [7:0] q);\n"
    "  always_ff @(posedge clk) q <= d;\nendmodule\n\n";

std::string design_text(std::size_t bytes, int wide_regions) {
  // The wide module must come first: structure_views reads its region count from the front of the
  // module list.
  std::string out = wide_module(wide_regions) + kFilter;
  // Whole modules are appended until the size is reached, so the text can overshoot by part of one
  // module.
  for (int unit = 0; out.size() < bytes; ++unit) out += small_module(unit);
  return out;
}

struct Resolved {
  lexer::TokenList tokens;
  model::SyntaxGraph graph;
};

Resolved prepare(const std::string& text) {
  Resolved out{lexer::lex(text, Language::sv), {}};
  // Both caches are local and start empty, so no work carries over from another design.
  syntax::RegionCache cache;
  model::SyntaxGraph parsed =
      syntax::parse(out.tokens, Language::sv, cache);
  analysis::SemanticCache semantics;
  out.graph = analysis::resolve(std::move(parsed), Language::sv, semantics).graph;
  // The definitions are collected from the graph just assigned, so this must follow name
  // resolution and precede instance resolution, which takes them as input.
  const std::vector<instances::Definition> own =
      instances::resolve::own_definitions(out.graph, "design", {}, Language::sv);
  instances::resolve::resolve(out.graph, Language::sv, own);
  return out;
}

void run(benchmark::State& state, const Resolved& design) {
  std::size_t views = 0;
  std::size_t nodes = 0;
  std::size_t edges = 0;
  for (auto _ : state) {
    std::vector<model::Diagnostic> sink;
    std::vector<model::Graphic> made =
        analysis::project(design.graph, Language::sv, design.tokens, sink);
    benchmark::DoNotOptimize(made);
    // Counting and freeing the views are not part of building them.
    state.PauseTiming();
    views = made.size();
    // Reset on each pass, so the counters describe one build and not a sum over iterations.
    nodes = edges = 0;
    for (const model::Graphic& view : made) {
      nodes += view.nodes.size();
      edges += view.edges.size();
    }
    // Left to the end of the loop body, the views would be destroyed after timing resumes and
    // their freeing would be counted.
    made = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * design.tokens.text().size()));
  state.counters["views"] = static_cast<double>(views);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["edges"] = static_cast<double>(edges);
}

// The figure: a 1 MB design of many small modules and one with several thousand regions.
void structure_views(benchmark::State& state) {
  const Resolved design = prepare(design_text(1 << 20, static_cast<int>(state.range(0))));
  run(state, design);
  state.counters["wide_regions"] =
      static_cast<double>(design.graph.modules.front().regions.size());
}

// One module alone, at growing region counts: the time per region should stay flat.
void one_module(benchmark::State& state) {
  const Resolved design = prepare(wide_module(static_cast<int>(state.range(0))) + kFilter);
  run(state, design);
  // The two flags together turn the region count into seconds per region: 2000 regions built in 2
  // ms would show as one microsecond.
  state.counters["per_region"] = benchmark::Counter(
      static_cast<double>(design.graph.modules.front().regions.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(structure_views)->Arg(4000)->Unit(benchmark::kMillisecond);
// Each count is four times the one before, so linear work keeps per_region level while quadratic
// work would raise it about fourfold per step.
BENCHMARK(one_module)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
