// Instance resolution benchmark: every instance of a generated 1 MB design (5,000 instances of
// 100 library units, connected by name, by position and, in SystemVerilog, by wildcard) against
// a project library of another document, on both shapes (the instances spread over many top
// units, or all in one). Lexing, parsing and name resolution run beforehand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/analysis/resolve.hpp"
#include "engine/instances/resolve/architecture.hpp"
#include "engine/instances/resolve/resolve.hpp"
#include "engine/instances/resolve/scope.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_bench::Shape;
using namespace hdl_engine;
using lexer::Language;

// Builds a library and a design that instantiates it, both as text, and times the step that
// connects instances to library units. prepare() takes the text through lexing, parsing, scoping
// and name resolution once; the timed loop then resolves the same graph again and again, putting
// it back to its prepared state before each run. The issues and pins left by the last run become
// counters, so a change in what is resolved shows beside the time.
constexpr int kLibraryUnits = 100;
// Must be a multiple of the instances per top unit in design_text(), which writes a unit when it
// is full. It gives each library unit 50 instances.
constexpr int kInstances = 5000;

// 100 units of six ports and two parameters.
std::string library_text(Language language) {
  // The input `b` has a default in both languages, so add_instance() may leave it unconnected. The
  // order of parameters and ports matters too, as the positional form relies on it.
  std::string out;
  for (int u = 0; u < kLibraryUnits; ++u) {
    const std::string n = std::to_string(u);
    if (language == Language::sv) {
      out += "module lib_" + n + " #(parameter int WIDTH = 8, parameter int DEPTH = 4) (\n"
             "  input logic clk, input logic rst_n, input logic [WIDTH-1:0] a,\n"
             "  input logic b = 1'b0, output logic [WIDTH-1:0] y, output logic z);\n"
             "  assign y = a;\n  assign z = b;\nendmodule\n";
    } else {
      out += "entity lib_" + n + " is\n  generic (WIDTH : integer := 8; DEPTH : integer := 4);\n"
             "  port (clk : in std_logic; rst_n : in std_logic;\n"
             "        a : in std_logic_vector(WIDTH - 1 downto 0); b : in std_logic := '0';\n"
             "        y : out std_logic_vector(WIDTH - 1 downto 0); z : out std_logic);\n"
             "end entity;\narchitecture rtl of lib_" + n + " is begin\n  y <= a;\n  z <= b;\n"
             "end architecture;\n";
    }
  }
  return out;
}

// One instance, its signals' declarations and a comment, about 200 bytes in all.
void add_instance(Language language, int i, std::string& decls, std::string& body) {
  // Unit and form cycle with 100 and 3, which share no factor, so each unit is used in all three
  // forms: unit 0 by name at i = 0, by position at 100 and in the third form at 200.
  const std::string n = std::to_string(i);
  const std::string unit = "lib_" + std::to_string(i % kLibraryUnits);
  const int form = i % 3;
  if (language == Language::sv) {
    decls += "  logic [7:0] a" + n + ", y" + n + ";\n  logic b" + n + ", z" + n + ";\n";
    body += "  // Instance " + n + " of " + unit + ", connected " +
            (form == 0 ? "by name" : form == 1 ? "by position" : "by wildcard") +
            ", one of five thousand.\n";
    // By name, DEPTH runs from 1 to 7. By position, an expression feeds an input and a
    // concatenation takes an output. The wildcard finds clk and rst_n in the top unit, but no
    // plain `b`, since the signals carry numbers, so that port falls back to its default.
    if (form == 0)
      body += "  " + unit + " #(.WIDTH(8), .DEPTH(" + std::to_string(i % 7 + 1) + ")) u" + n +
              " (.clk(clk), .rst_n(rst_n), .a(a" + n + "), .b(b" + n + "), .y(y" + n +
              "), .z(z" + n + "));\n";
    else if (form == 1)
      body += "  " + unit + " #(8, 2) u" + n + " (clk, rst_n, a" + n + " ^ y" + n + ", b" + n +
              ", {y" + n + "[7:4], a" + n + "[3:0]}, z" + n + ");\n";
    else
      body += "  " + unit + " u" + n + " (.*, .a(a" + n + "), .y(y" + n + "), .z(z" + n + "));\n";
  } else {
    decls += "  signal a" + n + ", y" + n + " : std_logic_vector(7 downto 0);\n  signal b" + n +
             ", z" + n + " : std_logic;\n";
    body += "  -- Instance " + n + " of " + unit + ".\n";
    // VHDL has no wildcard, so its third form names some ports and omits `b`, which has a default,
    // and the output `z`. The positional form also names the architecture and passes `open` for
    // `b`.
    if (form == 0)
      body += "  u" + n + " : entity work." + unit + " generic map (WIDTH => 8, DEPTH => " +
              std::to_string(i % 7 + 1) + ")\n    port map (clk => clk, rst_n => rst_n, a => a" +
              n + ", b => b" + n + ", y => y" + n + ", z => z" + n + ");\n";
    else if (form == 1)
      body += "  u" + n + " : entity work." + unit + "(rtl) generic map (8, 2)\n    port map (clk, "
              "rst_n, a" + n + ", open, y" + n + "(7 downto 0), z" + n + ");\n";
    else
      body += "  u" + n + " : entity work." + unit +
              " port map (clk => clk, rst_n => rst_n, a => a" + n + ", y => y" + n + ");\n";
  }
}

// Declarations and instances come as two strings because VHDL wants them on either side of the
// architecture's `begin`.
std::string unit_text(Language language, int top, const std::string& decls,
                      const std::string& body) {
  const std::string n = std::to_string(top);
  if (language == Language::sv)
    return "module top_" + n + " (input logic clk, input logic rst_n);\n" + decls + body +
           "endmodule\n\n";
  return "entity top_" + n + " is\n  port (clk : in std_logic; rst_n : in std_logic);\nend;\n" +
         "architecture rtl of top_" + n + " is\n" + decls + "begin\n" + body + "end rtl;\n\n";
}

std::string design_text(Language language, Shape shape) {
  // 5,000 per unit gives a single top unit, 50 gives 100 of them. Any shape other than one_unit
  // takes the second form.
  const int per_unit = shape == Shape::one_unit ? kInstances : 50;
  std::string out, decls, body;
  for (int i = 0, top = 0; i < kInstances; ++i) {
    add_instance(language, i, decls, body);
    // With 50 per unit, i = 49 closes top_0 with instances 0 to 49. Both strings are then cleared,
    // or the next unit would repeat them.
    if ((i + 1) % per_unit == 0) {
      out += unit_text(language, top++, decls, body);
      decls.clear();
      body.clear();
    }
  }
  return out;
}

// What the timed loop needs from prepare(). The tokens are kept for the size of the design's text.
struct Prepared {
  lexer::TokenList tokens;
  model::SyntaxGraph graph;
  std::vector<instances::Definition> library;
};

// Each call starts with an empty cache, so the library and the design are parsed independently.
model::SyntaxGraph parse(const lexer::TokenList& tokens, Language language) {
  syntax::RegionCache cache;
  return syntax::parse(tokens, language, cache);
}

Prepared prepare(Language language, Shape shape) {
  Prepared out;
  const lexer::TokenList library_tokens = lexer::lex(library_text(language), language);
  const model::SyntaxGraph library_graph = parse(library_tokens, language);
  out.library = instances::resolve::own_definitions(library_graph, "lib", {}, language);
  // The architectures are added to definitions already gathered, so this follows the line above.
  instances::architecture::attach(out.library,
                                  instances::resolve::own_architectures(library_graph, "lib"));
  out.tokens = lexer::lex(design_text(language, shape), language);
  model::SyntaxGraph graph = parse(out.tokens, language);
  const std::vector<instances::Definition> own =
      instances::resolve::own_definitions(graph, "design", {}, language);
  // Scoping needs the design's own units as well as the library's, and must come before name
  // resolution, which takes the graph over by move.
  instances::resolve::scope(graph, own, out.library, language);
  analysis::SemanticCache cache;
  out.graph = analysis::resolve(std::move(graph), language, cache).graph;
  return out;
}

void BM_ResolveInstances(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  Prepared design = prepare(language, shape);
  // Taken before the first run, this is the length of the list as name resolution left it.
  const std::size_t diagnostics = design.graph.diagnostics.size();
  std::size_t issues = 0, pins = 0;
  for (auto _ : state) {
    // Each run starts where derivation starts: the diagnostics of name resolution, instance
    // regions reading and writing nothing.
    state.PauseTiming();
    // Drops what the previous run added at the end; on the first iteration nothing changes.
    // Without it the list would grow with every run.
    design.graph.diagnostics.resize(diagnostics);
    for (model::Module& module : design.graph.modules)
      for (model::Region& region : module.regions)
        if (region.instance) region.reads = region.writes = {};
    state.ResumeTiming();
    instances::resolve::resolve(design.graph, language, design.library);
    benchmark::DoNotOptimize(design.graph);
  }
  // The reset stands at the start of an iteration, not its end, so the graph still holds the last
  // run's results here. Regions that are no instance, or have no view, are skipped.
  for (const model::Module& module : design.graph.modules)
    for (const model::Region& region : module.regions)
      if (region.instance && region.instance->view) {
        issues += region.instance->view->issues.size();
        pins += region.instance->view->pins.size();
      }
  // The design's bytes alone; the library's text is not counted.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * design.tokens.text().size()));
  state.SetLabel(std::string(language == Language::sv ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(shape) + " " +
                 std::to_string(design.tokens.text().size() / 1024) + " KB");
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["pins"] = static_cast<double>(pins);
}

// Two shapes suffice, as design_text() tells one_unit from everything else. That makes four runs.
void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

BENCHMARK(BM_ResolveInstances)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
