// Reading a document's trailing data block of compact layout entries with the record scanner.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/records.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;

// Entries of the kinds compaction writes: rounded coordinates, some with appearance, views or
// attributes, readable names, in ascending order of the names. SystemVerilog holds them in one
// block comment, VHDL in a "--" run closed by enddata.
std::string data_block(Language language, int entries) {
  hdl_bench::Dice dice;
  const bool vhdl = language == Language::vhdl;
  static const char* const kKinds[] = {"block", "signal", "state", "transition", "group"};
  static const char* const kNames[] = {"count_register", "rx_state_output", "tx_fifo_write_enable",
                                       "bus_arbiter_grant", "IDLE_to_RUN", "data_valid_q"};
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < entries; ++i) {
    std::string name = std::string(dice.pick(kNames)) + '_' + std::to_string(i);
    std::string rhs = std::string(dice.pick(kKinds)) + '(' + dice.number(4000) + ',' +
                      dice.number(3000) + ',' + dice.number(300) + ',' + dice.number(200);
    switch (i % 8) {
      case 0: rhs += ",{\"fill\":\"#" + dice.hex(6) + "\"})"; break;
      case 1: rhs += ") @detail"; break;
      case 2: rhs += ") with {\"name\":\"n" + dice.number(100) + "\"}"; break;
      default: rhs += ')'; break;
    }
    lines.emplace_back(std::move(name), std::move(rhs));
  }
  std::sort(lines.begin(), lines.end());
  std::string out = vhdl ? "-- @vorlen.data\n" : "/* @vorlen.data\n";
  for (const auto& [name, rhs] : lines) out += (vhdl ? "-- " : "  ") + name + " = " + rhs + '\n';
  out += vhdl ? "-- @vorlen.enddata\n" : "*/\n";
  return out;
}

void BM_ReadDataBlock(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string design =
      hdl_bench::design(language, shape, hdl_bench::core_bytes(language));
  const std::string block = data_block(language, 10000);
  const hdl_engine::lexer::TokenList tokens =
      hdl_engine::lexer::lex(design + block, language);
  for (auto _ : state) {
    auto table = hdl_engine::presentation::data::records(tokens.tokens());
    if (!table || table.value().size() != 10000) state.SkipWithError("the block did not read");
    benchmark::DoNotOptimize(table);
  }
  // The figure counts the data block: the rest of the text is only passed over.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
  state.counters["block_bytes"] = static_cast<double>(block.size());
  state.SetLabel(std::string(hdl_engine::lexer::language_name(language)) + "/" +
                 hdl_bench::shape_name(shape));
}
BENCHMARK(BM_ReadDataBlock)
    ->ArgsProduct({{static_cast<int>(Language::sv), static_cast<int>(Language::vhdl)},
                   {static_cast<int>(Shape::many_units), static_cast<int>(Shape::one_unit)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
