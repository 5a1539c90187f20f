// Declaration type edits on 1 MB files of both shapes, against lexing and parsing the same file
// from scratch: the edit's verification parses the edited text once, so the two should be close.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/designs.hpp"
#include "bench/from_scratch.hpp"
#include "bench/steady_heap.hpp"
#include "engine/declarations/edit/prepare.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::lexer::Language;

constexpr std::size_t kBytes = std::size_t{1} << 20;

// Arguments: language, shape.
std::shared_ptr<const std::string> design(const benchmark::State& state) {
  return std::make_shared<const std::string>(hdl_bench::design(
      static_cast<Language>(state.range(0)), static_cast<Shape>(state.range(1)), kBytes));
}

using hdl_bench::label;

// The reference: lexing and parsing the whole file from scratch.
void lex_and_parse(benchmark::State& state) { hdl_bench::lex_and_parse(state, design(state)); }

// A new type for the first name of the middle one of the file's declarations of several names,
// with its checks, rewrite and verification.
void prepare(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const auto text = design(state);
  const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(text, language);
  hdl_engine::syntax::RegionCache cache;
  const hdl_engine::model::SyntaxGraph& graph = hdl_engine::syntax::parse(tokens, language, cache);
  hdl_engine::declarations::edit::TypeEdit edit;
  edit.type_text = language == Language::sv ? "bit [15:0]" : "unsigned(15 downto 0)";
  std::vector<std::pair<hdl_engine::source::Span, hdl_engine::source::Span>> candidates;
  for (const auto& module : graph.modules)
    for (const auto& group : module.declaration_groups)
      if (group.complete && group.declarators.size() > 1)
        candidates.push_back({module.span, group.declarators.front().name_span});
  if (candidates.empty()) {
    state.SkipWithError("no declaration of several names");
    return;
  }
  std::tie(edit.module, edit.declaration) = candidates[candidates.size() / 2];
  for (auto _ : state) {
    auto edits =
        hdl_engine::declarations::edit::prepare(*text, tokens, graph.modules, language, edit);
    if (!edits.ok() || edits.value().empty()) {
      state.SkipWithError(edits.ok() ? "no edit" : edits.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(edits.value().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  label(state, text->size());
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

}  // namespace

BENCHMARK(lex_and_parse)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(prepare)->Apply(shapes)->Unit(benchmark::kMillisecond);
