// Declaration type edits on 1 MB files of both shapes, against lexing and parsing the same file
// from scratch: the edit's verification parses the edited text once, so the two should be close.
#include <benchmark/benchmark.h>

#include <time.h>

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

// A file parsed, and the type edit of the first name of the middle one of its declarations
// of several names.
struct Subject {
  std::shared_ptr<const std::string> text;
  hdl_engine::lexer::TokenList tokens;
  hdl_engine::syntax::RegionCache cache;
  hdl_engine::declarations::edit::TypeEdit edit;
  bool found = false;

  explicit Subject(const benchmark::State& state) : text(design(state)) {
    const Language language = static_cast<Language>(state.range(0));
    tokens = hdl_engine::lexer::lex(text, language);
    const hdl_engine::model::SyntaxGraph& graph = hdl_engine::syntax::parse(tokens, language, cache);
    edit.type_text = language == Language::sv ? "bit [15:0]" : "unsigned(15 downto 0)";
    std::vector<std::pair<hdl_engine::source::Span, hdl_engine::source::Span>> candidates;
    for (const auto& module : graph.modules)
      for (const auto& group : module.declaration_groups)
        if (group.complete && group.declarators.size() > 1)
          candidates.push_back({module.span, group.declarators.front().name_span});
    found = !candidates.empty();
    if (found) std::tie(edit.module, edit.declaration) = candidates[candidates.size() / 2];
  }

  // The edits, or false after reporting why there are none.
  bool prepare(benchmark::State& state) const {
    auto edits = hdl_engine::declarations::edit::prepare(
        *text, tokens, cache.graph.modules, static_cast<Language>(state.range(0)), edit);
    if (!edits.ok() || edits.value().empty()) {
      state.SkipWithError(edits.ok() ? "no edit" : edits.error().c_str());
      return false;
    }
    benchmark::DoNotOptimize(edits.value().data());
    return true;
  }
};

// The type edit with its checks, rewrite and verification.
void prepare(benchmark::State& state) {
  const Subject subject(state);
  if (!subject.found) {
    state.SkipWithError("no declaration of several names");
    return;
  }
  for (auto _ : state)
    if (!subject.prepare(state)) return;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.text->size()));
  label(state, subject.text->size());
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both in turn in every iteration, each timed in this thread's CPU time, so that a loaded
// machine slows both alike: the counter "ratio" is the type edit's time over the parse's.
void interleaved(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const Subject subject(state);
  if (!subject.found) {
    state.SkipWithError("no declaration of several names");
    return;
  }
  double scratch = 0;
  double edit = 0;
  for (auto _ : state) {
    double start = thread_seconds();
    {
      const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(subject.text, language);
      hdl_engine::syntax::RegionCache cache;
      benchmark::DoNotOptimize(hdl_engine::syntax::parse(tokens, language, cache).modules.data());
      scratch += thread_seconds() - start;
    }  // released outside the timing, as lex_and_parse does
    start = thread_seconds();
    if (!subject.prepare(state)) return;
    edit += thread_seconds() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scratch_ms"] = scratch * 1e3 / n;
  state.counters["prepare_ms"] = edit * 1e3 / n;
  state.counters["ratio"] = edit / scratch;
  label(state, subject.text->size());
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

}  // namespace

BENCHMARK(lex_and_parse)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(prepare)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(interleaved)->Apply(shapes)->Unit(benchmark::kMillisecond);
