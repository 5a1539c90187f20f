// Outline parser benchmarks: lexing and parsing from scratch, and again after a one-character edit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_engine::lexer::Language;
using hdl_bench::design;

// Lexing and parsing a whole file from scratch: 1 MB, and 100 KB to compare with one_edit.
void from_scratch(benchmark::State& state, Language language, std::size_t bytes) {
  const auto text = std::make_shared<const std::string>(design(language, bytes));
  // The previous iteration's results (the graph is the cache's) are dropped outside the
  // timing: releasing them is not part of reading the file.
  hdl_engine::lexer::TokenList tokens;
  hdl_engine::syntax::RegionCache cache;
  for (auto _ : state) {
    state.PauseTiming();
    tokens = {};
    cache = {};
    state.ResumeTiming();
    tokens = hdl_engine::lexer::lex(text, language);
    const hdl_engine::model::SyntaxGraph& graph =
        hdl_engine::syntax::parse(tokens.tokens(), tokens.text(), language, cache);
    benchmark::DoNotOptimize(graph.modules.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// Lexing alone, to tell the lexer's share of from_scratch from the parser's.
void lex_only(benchmark::State& state, Language language) {
  const auto text = std::make_shared<const std::string>(design(language, 1 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(hdl_engine::lexer::lex(text, language));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// One character changes inside one process of a 100 KB file, back and forth; each iteration
// lexes incrementally and parses with the region cache of the revision before.
void one_edit(benchmark::State& state, Language language) {
  const auto [texts, edited] = hdl_bench::one_character_edit(design(language, 100 << 10));
  std::uint64_t next_id = 1;
  hdl_engine::syntax::RegionCache cache;
  hdl_engine::lexer::Lexed lexed =
      hdl_engine::lexer::incremental(texts, hdl_engine::lexer::TokenList(), language, next_id);
  hdl_engine::syntax::parse(lexed.tokens.tokens(), lexed.tokens.text(), language, cache);
  bool flip = true;
  std::uint64_t reused = 0;
  std::uint64_t parsed = 0;
  // The previous graph is the cache's: the parse takes what it reuses out of it and drops the
  // rest, which is timed.
  for (auto _ : state) {
    lexed = hdl_engine::lexer::incremental(flip ? edited : texts, lexed.tokens, language, next_id);
    const hdl_engine::model::SyntaxGraph& graph =
        hdl_engine::syntax::parse(lexed.tokens.tokens(), lexed.tokens.text(), language, cache);
    reused = graph.reused_regions;
    parsed = graph.parsed_regions;
    flip = !flip;
  }
  state.counters["reused_regions"] = static_cast<double>(reused);
  state.counters["parsed_regions"] = static_cast<double>(parsed);
}

BENCHMARK_CAPTURE(from_scratch, sv, Language::sv, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, vhdl, Language::vhdl, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_only, sv, Language::sv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lex_only, vhdl, Language::vhdl)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_scratch, small_sv, Language::sv, 100 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(from_scratch, small_vhdl, Language::vhdl, 100 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, sv, Language::sv)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_edit, vhdl, Language::vhdl)->Unit(benchmark::kMicrosecond);

}  // namespace
