// Lexing and parsing a whole file from scratch: the measure other costs are held against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/designs.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_bench {

// Arguments: language, shape. The previous iteration's results (the graph is the cache's) are
// dropped outside the timing: releasing them is not part of reading the file.
inline void lex_and_parse(benchmark::State& state, const std::shared_ptr<const std::string>& text) {
  const auto language = static_cast<Language>(state.range(0));
  hdl_engine::lexer::TokenList tokens;
  hdl_engine::syntax::RegionCache cache;
  for (auto _ : state) {
    state.PauseTiming();
    tokens = {};
    cache = {};
    state.ResumeTiming();
    tokens = hdl_engine::lexer::lex(text, language);
    benchmark::DoNotOptimize(hdl_engine::syntax::parse(tokens, language, cache).modules.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  label(state, text->size());
}

}  // namespace hdl_bench
