// Binding index and editor assistance benchmarks on both shapes: the index of a 1 MB design
// built from its resolved outline, in MB/s; and the assistance of a 1 MB file with a thousand
// unresolved names, each with fifty declarations in its scope to correct it from.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/bindings/build.hpp"
#include "engine/document/document.hpp"
#include "engine/editor_assistance/symbols_and_issues.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::Document;
using hdl_engine::lexer::Language;

using hdl_bench::label;

Document resolved(const std::string& text, Language language) {
  Document document = Document::create(text, language);
  document.set_name("design");
  while (document.stage() < 3) (void)document.derive(document.revision());
  return document;
}

// The design, or (SystemVerilog with `macros`) the same with its word width a macro defined
// at the top and used in every module.
std::string bindings_design(Language language, Shape shape, bool macros) {
  std::string text = hdl_bench::design(language, shape, 1 << 20);
  if (!macros) return text;
  std::string out = "`define WORD 32\n";
  out.reserve(text.size() + text.size() / 8);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("[31:0]", from)) != std::string::npos; from = at + 6)
    out.append(text, from, at - from).append("[`WORD-1:0]");
  return out.append(text, from, std::string::npos);
}

void BM_BindingsBuild(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text = bindings_design(language, shape, state.range(2) != 0);
  const Document document = resolved(text, language);
  const auto entities = hdl_engine::bindings::scopes::collect_entities(
      document.parsed_syntax(), document.tokens(), language, "design");
  std::size_t bindings = 0, references = 0, excluded = 0;
  for (auto _ : state) {
    hdl_engine::bindings::Index index = hdl_engine::bindings::build(
        document.resolved_syntax(), document.tokens(), language, "design", entities);
    bindings = index.declarations.size();
    references = excluded = 0;
    for (const hdl_engine::bindings::Binding& b : index.declarations) {
      references += b.references.size();
      excluded += b.excluded.size();
    }
    benchmark::DoNotOptimize(index);
  }
  state.counters["bindings"] = static_cast<double>(bindings);
  state.counters["references"] = static_cast<double>(references);
  state.counters["excluded"] = static_cast<double>(excluded);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  label(state, text.size());
}

// Units of fifty declarations each and one name that none declares, near all of them, until
// a thousand such names (and 1 MB) are written; filler units of the shape's design after.
std::string unresolved_design(Language language, Shape shape) {
  std::string out;
  for (int unit = 0; unit < 1000; ++unit) {
    const std::string n = std::to_string(unit);
    if (language == Language::sv) {
      out += "module near_" + n + " (input logic clk, output logic [7:0] q);\n";
      for (int k = 0; k < 50; ++k) out += "  logic [7:0] sig_" + std::to_string(k) + ";\n";
      out += "  always_ff @(posedge clk) q <= sig_0 + sgi_x;\nendmodule\n";
    } else {
      out += "entity near_" + n + " is port (clk : in bit; q : out integer); end;\n"
             "architecture rtl of near_" + n + " is\n";
      for (int k = 0; k < 50; ++k) out += "  signal sig_" + std::to_string(k) + " : integer;\n";
      out += "begin\n  q <= sig_0 + sgi_x;\nend;\n";
    }
  }
  if (out.size() < (1u << 20))
    out += hdl_bench::design(language, shape, (1u << 20) - out.size());
  return out;
}

void BM_Inspect(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text = unresolved_design(language, shape);
  Document document = resolved(text, language);
  std::size_t issues = 0;
  for (auto _ : state) {
    hdl_engine::editor_assistance::Assistance assistance = hdl_engine::editor_assistance::inspect(
        document.tokens(), language, document.resolved_syntax(), document.bindings());
    issues = assistance.issues.size();
    benchmark::DoNotOptimize(assistance);
  }
  state.counters["issues"] = static_cast<double>(issues);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  label(state, text.size());
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

void build_shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape, 0});
  for (int shape : {0, 1}) b->Args({0, shape, 1});  // with macros
}

BENCHMARK(BM_BindingsBuild)->Apply(build_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inspect)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
