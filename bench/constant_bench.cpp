// Constant value benchmarks: the widest decimal literal that fits (2^65536 - 1, 19,729
// digits) and a 40,000-digit one that is refused, then every number token of the generated
// designs of both shapes and languages read as a literal.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/fsm/encoding/value.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/tests/powers_of_two.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::lexer::Language;
namespace value = hdl_engine::fsm::encoding::value;

// Decimal text of 2^65536 - 1 (2^65536 ends in 6, so nothing borrows).
std::string widest_decimal() {
  std::string text = hdl_test::two_to_65536();
  text.back() -= 1;
  return text;
}

void read_decimal(benchmark::State& state, const std::string& text, bool fits) {
  for (auto _ : state) {
    auto result = value::literal(text, false);
    if (result.has_value() != fits) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WidestDecimalLiteral(benchmark::State& state) {
  static const std::string text = widest_decimal();
  read_decimal(state, text, true);
}
BENCHMARK(BM_WidestDecimalLiteral)->Unit(benchmark::kMicrosecond);

void BM_RefusedDecimalLiteral(benchmark::State& state) {
  static const std::string text(40000, '9');
  read_decimal(state, text, false);
}
BENCHMARK(BM_RefusedDecimalLiteral)->Unit(benchmark::kMicrosecond);

// Every number token of a design, read as a literal of its language.
void BM_DesignLiterals(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const Language language = state.range(1) == 0 ? Language::sv : Language::vhdl;
  const std::string text =
      hdl_bench::design(language, shape, hdl_bench::core_bytes(language));
  std::vector<std::string> literals;
  std::size_t bytes = 0;
  for (const auto& token : hdl_engine::lexer::lex(text, language))
    if (token.kind == hdl_engine::lexer::Kind::number) {
      literals.emplace_back(token.text());
      bytes += token.text().size();
    }
  std::size_t read = 0;
  for (auto _ : state) {
    read = 0;
    for (const auto& literal : literals)
      read += value::literal(literal, language == Language::vhdl).has_value();
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(std::string(hdl_bench::shape_name(shape)) + " " +
                 std::to_string(literals.size()) + " literals");
  state.counters["read"] = static_cast<double>(read);
}
BENCHMARK(BM_DesignLiterals)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"shape", "vhdl"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
