// Reading Designer drawings: parsing and inspecting a drawing at the reader's size limit, and
// the class-default attributes of every state of a machine whose states stand in one long list.
#include <benchmark/benchmark.h>

#include <string>

#include "app/designer/attributes.hpp"
#include "app/designer/document.hpp"
#include "app/designer/inspect.hpp"
#include "bench/steady_heap.hpp"

namespace {

using namespace hdl_app::designer;

// One state record as drawings write them: marks, references, quoted texts, point lists.
void append_state(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  const std::string x = std::to_string(i % 4096 * 40);
  out += "      *" + n + " (State\n        uid " + n + "\n        name (Text uid " + n +
         "1\n          va (VaSet font \"0,10,Arial\" isHidden 0)\n          xt \"" + x + ",0," + x +
         ",12\"\n          st \"s" + n + "\"\n          blo \"" + x + ",10\"\n        )\n        shape (Circle\n"
         "          va (VaSet fg \"65535,65535,32768\" lineWidth \"1\" lineStyle \"0\")\n          xt \"" +
         x + ",-20," + x + ",20\"\n        )\n        pts [\"" + x + ",0\" \"" + x + ",20\" \"" + x +
         ",40\"]\n        next &" + std::to_string(i == 0 ? 0 : i - 1) + "\n      )\n";
}

// A transition from the previous state to this one, with its condition and action labels.
void append_transition(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  const std::string x = std::to_string(i % 4096 * 40);
  out += "      (Transition\n        uid t" + n + "\n        start &" + std::to_string(i - 1) + "\n        end &" + n +
         "\n        cond (Text st \"go" + n + "\")\n        tb (TB\n          condition (Text st \"go" + n + "\" xt \"" +
         x + ",30," + x + ",40\" va (VaSet font \"0,10,Arial\"))\n          actions (Text st \"q <= " + n +
         ";\")\n          shape (Rectangle xt \"" + x + ",30," + x + ",50\")\n        )\n        shape (Spline pts [\"" + x +
         ",0\" \"" + x + ",40\"])\n      )\n";
}

std::string make_drawing(std::size_t target_bytes, std::size_t states, bool transitions = false) {
  std::string out =
      "DocumentHdrVersion \"5.1\"\nversion \"1.0\"\n"
      "defaultState (State shape (Circle va (VaSet fg \"1,1,1\" bg \"2,2,2\")) name (Text va (VaSet font "
      "\"0,9,Arial\")))\nmodel (StateMachine\n  *1 (StateDiagram\n    defaultState (State shape (Circle va "
      "(VaSet lineColor \"3,3,3\")))\n    elements [\n";
  const std::string tail = "    ]\n  )\n)\n";
  for (std::size_t i = 0; states ? i < states : out.size() + 600 + tail.size() < target_bytes; ++i)
  {
    append_state(out, i);
    if (transitions && i > 0) append_transition(out, i);
  }
  out += tail;
  if (!states) out.append(target_bytes - out.size() - 1, ' ').push_back('\n');
  return out;
}

void BM_ParseDrawing(benchmark::State& state) {
  const std::string drawing = make_drawing(max_document_bytes, 0);
  for (auto _ : state) {
    auto document = NativeDocument::parse(drawing);
    if (!document) state.SkipWithError(document.error().c_str());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.size()));
  state.counters["MiB"] = static_cast<double>(drawing.size()) / (1 << 20);
}
BENCHMARK(BM_ParseDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole inspection of a parsed drawing at the size limit whose states and transitions stand
// in one list, with class defaults in the root and in the diagram.
void BM_InspectDrawing(benchmark::State& state) {
  const std::string drawing = make_drawing(max_document_bytes, 0, true);
  auto parsed = NativeDocument::parse(drawing);
  if (!parsed) {
    state.SkipWithError(parsed.error().c_str());
    return;
  }
  // One inspection first, untimed: a single timed iteration would otherwise measure the
  // process faulting in fresh pages rather than the inspection (a project inspects many).
  { auto warm = inspect(parsed.value()); }
  std::size_t elements = 0;
  for (auto _ : state) {
    auto inspection = inspect(parsed.value());
    if (!inspection) state.SkipWithError(inspection.error().c_str());
    elements = inspection.value().elements.size();
    benchmark::DoNotOptimize(inspection);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.size()));
  state.counters["MiB"] = static_cast<double>(drawing.size()) / (1 << 20);
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_InspectDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The default table is built within the timing: it is part of every document's cost.
void BM_EffectiveAttributesPerState(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto parsed = NativeDocument::parse(make_drawing(0, count));
  const NativeDocument& document = parsed.value();
  std::vector<NodeIndex> states;
  for (NodeIndex i = 0; i < document.size(); ++i)
    if (document.kind(i) == NodeKind::record && document.class_name(i) == "State") states.push_back(i);
  std::size_t keys = 0;
  for (auto _ : state) {
    const attributes::Inheritance inheritance(document);
    for (const NodeIndex node : states) {
      const auto effective = attributes::effective(document, inheritance, node, {"shape", "va"}, {"name"});
      keys += effective.shape.size() + effective.text.size();
    }
  }
  benchmark::DoNotOptimize(keys);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * states.size()));
  state.counters["per_state"] = benchmark::Counter(
      static_cast<double>(state.iterations() * states.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EffectiveAttributesPerState)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
