// Name resolution benchmarks on both shapes: a design resolved from scratch, and again after a
// one-character edit inside one process with the semantic cache of the revision before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/analysis/resolve.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_engine::analysis::SemanticCache;
using hdl_engine::lexer::Language;
using hdl_engine::model::SyntaxGraph;

// A module of many signals and as many processes, each reading two of them: the case where
// work per region that grew with the module's declarations would show.
std::string wide_unit(Language language, int unit, int signals) {
  const std::string n = std::to_string(unit);
  std::string out;
  if (language == Language::sv) {
    out += "module wide_" + n + " (input logic clk, input logic rst);\n";
    for (int i = 0; i < signals; ++i) out += "  logic [7:0] s" + std::to_string(i) + ";\n";
    for (int i = 1; i < signals; ++i) {
      const std::string s = "s" + std::to_string(i);
      out += "  always_ff @(posedge clk) if (rst) " + s + " <= '0; else " + s + " <= s" +
             std::to_string(i - 1) + " + " + s + ";\n";
    }
    return out + "endmodule\n\n";
  }
  out += "entity wide_" + n + " is\n  port (clk : in std_logic; rst : in std_logic);\nend;\n" +
         "architecture rtl of wide_" + n + " is\n";
  for (int i = 0; i < signals; ++i)
    out += "  signal s" + std::to_string(i) + " : unsigned(7 downto 0);\n";
  out += "begin\n";
  for (int i = 1; i < signals; ++i) {
    const std::string s = "s" + std::to_string(i);
    out += "  p" + std::to_string(i) + " : process (clk) begin if rising_edge(clk) then " + s +
           " <= s" + std::to_string(i - 1) + " + " + s + "; end if; end process;\n";
  }
  return out + "end rtl;\n\n";
}

// Many units: the small units of the parser benchmark, then a fifth in wide modules. One
// unit: a generated core whose one module or architecture holds the whole text, also opened
// without its packages (names declared elsewhere).
std::string resolve_design(Language language, hdl_bench::Shape shape, std::size_t bytes) {
  if (shape != hdl_bench::Shape::many_units) return hdl_bench::design(language, shape, bytes);
  std::string out = hdl_bench::design(language, bytes / 5 * 4);
  for (int unit = 0; out.size() < bytes; ++unit) out += wide_unit(language, unit, 200);
  return out;
}

SyntaxGraph parsed(const hdl_engine::lexer::TokenList& tokens, Language language,
                   hdl_engine::syntax::RegionCache& regions) {
  return hdl_engine::syntax::parse(tokens, language, regions);
}

// Resolving the parsed graph with an empty cache; copying the graph in and dropping the
// result are not timed.
void from_scratch(benchmark::State& state, Language language, hdl_bench::Shape shape,
                  std::size_t bytes) {
  const auto text = std::make_shared<const std::string>(resolve_design(language, shape, bytes));
  const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(text, language);
  hdl_engine::syntax::RegionCache regions;
  const SyntaxGraph graph = parsed(tokens, language, regions);
  hdl_engine::analysis::Resolved kept;
  for (auto _ : state) {
    state.PauseTiming();
    kept = {};
    SyntaxGraph copy = graph;
    SemanticCache cache;
    state.ResumeTiming();
    kept = hdl_engine::analysis::resolve(std::move(copy), language, cache);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// One character changes inside one process, back and forth: replaced (nothing moves), or a
// space typed and deleted again (everything after it moves). Each iteration lexes and parses
// the new revision with the region cache (not timed), then resolves it with the semantic
// cache the revision before left (timed). As a document does, the parsed outline is copied
// into the previous resolved one (not timed), whose strings and lists mostly have the room.
void one_edit(benchmark::State& state, Language language, hdl_bench::Shape shape,
              std::size_t bytes, bool typed) {
  const std::string base = resolve_design(language, shape, bytes);
  const auto [texts, edited] =
      typed ? hdl_bench::typed_space(base) : hdl_bench::one_character_edit(base);
  std::uint64_t next_id = 1;
  hdl_engine::syntax::RegionCache regions;
  SemanticCache cache;
  hdl_engine::lexer::Lexed lexed =
      hdl_engine::lexer::incremental(texts, hdl_engine::lexer::TokenList(), language, next_id);
  SyntaxGraph resolved =
      hdl_engine::analysis::resolve(parsed(lexed.tokens, language, regions), language, cache).graph;
  bool flip = true;
  std::uint64_t reused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lexed = hdl_engine::lexer::incremental(flip ? edited : texts, lexed.tokens, language, next_id);
    resolved = hdl_engine::syntax::parse(lexed.tokens, language,
                                         regions);
    flip = !flip;
    state.ResumeTiming();
    hdl_engine::analysis::Resolved result =
        hdl_engine::analysis::resolve(std::move(resolved), language, cache);
    resolved = std::move(result.graph);
    reused = result.reused;
  }
  state.counters["reused"] = static_cast<double>(reused);
  state.counters["regions"] = static_cast<double>(cache.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts->size()));
}

using hdl_bench::Shape;

// 1 MB, and 100 KB, whose outline fits in the processor's caches; many units and one unit.
BENCHMARK_CAPTURE(from_scratch, sv, Language::sv, Shape::many_units, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, vhdl, Language::vhdl, Shape::many_units, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, sv_one_unit, Language::sv, Shape::one_unit, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, vhdl_one_unit, Language::vhdl, Shape::one_unit, 1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_edit, sv, Language::sv, Shape::many_units, 1 << 20, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_edit, vhdl, Language::vhdl, Shape::many_units, 1 << 20, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_edit, sv_typed, Language::sv, Shape::many_units, 1 << 20, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_edit, vhdl_typed, Language::vhdl, Shape::many_units, 1 << 20, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, small_sv, Language::sv, Shape::many_units, 100 << 10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(from_scratch, small_vhdl, Language::vhdl, Shape::many_units, 100 << 10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(from_scratch, core_sv, Language::sv, Shape::one_unit, 100 << 10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(from_scratch, core_vhdl, Language::vhdl, Shape::one_unit, 75 << 10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, small_sv, Language::sv, Shape::many_units, 100 << 10, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, small_vhdl, Language::vhdl, Shape::many_units, 100 << 10, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, small_sv_typed, Language::sv, Shape::many_units, 100 << 10, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, small_vhdl_typed, Language::vhdl, Shape::many_units, 100 << 10, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, core_sv_typed, Language::sv, Shape::one_unit, 100 << 10, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, core_vhdl_typed, Language::vhdl, Shape::one_unit, 75 << 10, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, foreign_sv_typed, Language::sv, Shape::foreign_names, 100 << 10, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, foreign_vhdl_typed, Language::vhdl, Shape::foreign_names, 75 << 10,
                  true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
