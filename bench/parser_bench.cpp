// Outline parser benchmarks on both shapes: lexing and parsing from scratch, and again after a
// space typed inside a process (everything after it moving).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/designs.hpp"
#include "bench/from_scratch.hpp"
#include "bench/steady_heap.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::lexer::Language;

// Arguments: language, shape, and for the many-units shape its size in KB (the large unit
// has its usual size).
std::string design(const benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  return hdl_bench::design(language, shape,
                           shape == Shape::many_units ? static_cast<std::size_t>(state.range(2)) << 10
                                                      : hdl_bench::core_bytes(language));
}

using hdl_bench::label;

// Lexing and parsing a whole file from scratch.
void from_scratch(benchmark::State& state) {
  hdl_bench::lex_and_parse(state, std::make_shared<const std::string>(design(state)));
}

// Lexing alone, to tell the lexer's share of from_scratch from the parser's.
void lex_only(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const auto text = std::make_shared<const std::string>(design(state));
  for (auto _ : state) benchmark::DoNotOptimize(hdl_engine::lexer::lex(text, language));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  label(state, text->size());
}

// A space typed inside a process past the middle and deleted again, back and forth; each
// iteration lexes incrementally and parses with the region cache of the revision before.
void one_edit(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const auto [texts, edited] = hdl_bench::typed_space(design(state));
  std::uint64_t next_id = 1;
  hdl_engine::syntax::RegionCache cache;
  hdl_engine::lexer::Lexed lexed =
      hdl_engine::lexer::incremental(texts, hdl_engine::lexer::TokenList(), language, next_id);
  hdl_engine::syntax::parse(lexed.tokens, language, cache);
  bool flip = true;
  std::uint64_t reused = 0;
  std::uint64_t parsed = 0;
  // The previous graph is the cache's: the parse takes what it reuses out of it and drops the
  // rest, which is timed.
  for (auto _ : state) {
    lexed = hdl_engine::lexer::incremental(flip ? edited : texts, lexed.tokens, language, next_id);
    const hdl_engine::model::SyntaxGraph& graph =
        hdl_engine::syntax::parse(lexed.tokens, language, cache);
    reused = graph.reused_regions;
    parsed = graph.parsed_regions;
    flip = !flip;
  }
  state.counters["reused_regions"] = static_cast<double>(reused);
  state.counters["parsed_regions"] = static_cast<double>(parsed);
  label(state, texts->size());
}

// Both languages, the three shapes; the many-units shape at 100 KB, beside the large unit.
void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1, 2}) b->Args({language, shape, 100});
}

// The many-units shape at 1 MB as well, for throughput.
void shapes_and_1mb(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1}) b->Args({language, 0, 1024});
  shapes(b);
}

BENCHMARK(from_scratch)->Apply(shapes_and_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK(lex_only)->Apply(shapes_and_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_edit)->Apply(shapes)->Unit(benchmark::kMicrosecond);

}  // namespace
