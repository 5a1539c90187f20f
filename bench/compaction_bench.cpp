// Compaction of diagram metadata on 1 MB sources with 5,000 records, in MB/s of the given text:
// the first compaction of metadata written as the editor writes it (begin-end blocks, block
// comment references, a data block), and a compaction of the compacted text again, which finds
// every record in place and answers no edits. Both shapes: many small units and one large unit.
// Beside them lexing and parsing the compacted text from scratch, to judge by ratio on a busy
// machine: compaction lexes and parses twice and reads the metadata once.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/designs.hpp"
#include "bench/from_scratch.hpp"
#include "bench/metadata_text.hpp"
#include "bench/steady_heap.hpp"
#include "engine/presentation/data/compact/normalize.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;
namespace compact = hdl_engine::presentation::data::compact;

constexpr int kRecords = 5000;

std::string applied(std::string text, const std::vector<hdl_engine::presentation::SourceEdit>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    text.replace(it->span.start, it->span.end - it->span.start, it->text);
  return text;
}

struct Texts {
  std::string given;      // as the editor writes it
  std::string compacted;  // compacted until compaction answers no more edits
  int records = 0;
};

const Texts& texts(Language language, Shape shape) {
  static std::map<std::pair<int, int>, Texts> made;
  Texts& out = made[{static_cast<int>(language), static_cast<int>(shape)}];
  if (!out.given.empty()) return out;
  const bool vhdl = language == Language::vhdl;
  out.given = hdl_bench::with_metadata(hdl_bench::design(language, shape, 1 << 20), language,
                                       kRecords, out.records);
  out.compacted = out.given;
  for (int round = 0; round < 3; ++round) {
    auto edits = compact::normalize(out.compacted, vhdl, {});
    if (!edits.ok() || edits.value().empty()) break;
    out.compacted = applied(out.compacted, edits.value());
  }
  return out;
}

void label(benchmark::State& state, const Texts& made, std::size_t bytes) {
  state.counters["records"] = made.records;
  state.SetLabel(std::string(state.range(0) == 1 ? "vhdl " : "sv ") +
                 hdl_bench::shape_name(static_cast<Shape>(state.range(1))) + " " +
                 std::to_string(bytes / 1024) + " KB");
}

void run(benchmark::State& state, bool again) {
  const auto language = static_cast<Language>(state.range(0));
  const bool vhdl = language == Language::vhdl;
  const Texts& made = texts(language, static_cast<Shape>(state.range(1)));
  const std::string& text = again ? made.compacted : made.given;
  std::size_t edits = 0;
  for (auto _ : state) {
    auto result = compact::normalize(text, vhdl, {});
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    edits = result.value().size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["edits"] = static_cast<double>(edits);
  label(state, made, text.size());
}

void BM_CompactFirst(benchmark::State& state) { run(state, false); }
void BM_CompactAgain(benchmark::State& state) { run(state, true); }

void BM_LexAndParse(benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const Texts& made = texts(language, static_cast<Shape>(state.range(1)));
  hdl_bench::lex_and_parse(state, std::make_shared<const std::string>(made.compacted));
  label(state, made, made.compacted.size());
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{static_cast<int>(Language::sv), static_cast<int>(Language::vhdl)},
                  {static_cast<int>(Shape::many_units), static_cast<int>(Shape::one_unit)}});
}

BENCHMARK(BM_CompactFirst)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactAgain)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexAndParse)->Apply(shapes)->Unit(benchmark::kMillisecond);

}  // namespace
