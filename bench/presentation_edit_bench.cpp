// Preparing batches of appearance edits: new state records on a large source that holds many.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/prepare.hpp"

namespace {

using namespace hdl_engine;

// About 100 KB of SystemVerilog in `units` modules: 500 signals with named references to a
// trailing data block, 300 states in one state machine per module, and filler assignments;
// views built as derivation would.
struct State {
  // Index into Design::views of the state machine's view, not of the module's structure view.
  std::size_t view = 0;
  std::string label;
  source::Span span;
};

// The spans in views and states are byte offsets into text, so text must not change before them
// once they are taken.
struct Design {
  std::string text;
  lexer::TokenList tokens;
  std::vector<model::Graphic> views;
  std::vector<State> states;
};

model::ViewNode node(const std::string& label, const char* kind, source::Span span) {
  model::ViewNode n;
  n.id = text::InlineText(label);
  n.label = label;
  n.kind = kind;
  n.span = span;
  return n;
}

Design make_design(int units) {
  Design d;
  std::string& t = d.text;
  // Integer division: 1 unit gives 500 signals and 300 states, 50 units give 10 and 6 each. Both
  // divide evenly, so the totals stay the same.
  const int signals = 500 / units, states = 300 / units;
  const std::size_t unit_bytes = 90000 / static_cast<std::size_t>(units);
  int record = 0;
  for (int u = 0; u < units; ++u) {
    const std::size_t unit_start = t.size();
    const std::string prefix = "u" + std::to_string(u) + "_";
    model::Graphic structure;
    structure.id = "s" + std::to_string(u);
    structure.title = "m" + std::to_string(u);
    structure.kind = "structure";
    t += "module m" + std::to_string(u) + "(input logic clk, input logic go, output logic done);\n";
    for (int i = 0; i < signals; ++i) {
      const std::string name = prefix + "sig_" + std::to_string(i);
      t += "  logic ";
      // The span is taken before the name is appended, so the current size is its start and the
      // end lies one past its last character.
      structure.nodes.push_back(node(name, "signal", {t.size(), t.size() + name.size()}));
      // The record number runs on across modules, so each id matches one line of the data block at
      // the end.
      t += name + "; //&id=r" + std::to_string(record++) + "\n";
    }
    t += "  logic [9:0] st;\n";
    model::Graphic machine;
    machine.id = "f" + std::to_string(u);
    machine.title = "st";
    machine.kind = "fsm";
    machine.fsm.emplace();
    machine.fsm->state = "st";
    const std::size_t machine_start = t.size();
    t += "  always_ff @(posedge clk) begin\n    case (st)\n";
    for (int i = 0; i < states; ++i) {
      const std::string label = std::to_string(i);
      t += "      ";
      const source::Span span{t.size(), t.size() + label.size()};
      machine.nodes.push_back(node(label, "state", span));
      // This module's two views are pushed after this loop, structure first, so its machine lands
      // at size + 1: index 1 for module 0, 3 for module 1. Changing the push order breaks this.
      d.states.push_back({d.views.size() + 1, label, span});
      t += label + ": if (go) st <= " + std::to_string((i + 1) % states) + "; else st <= 0;\n";
    }
    t += "    endcase\n  end\n";
    machine.span = {machine_start, t.size()};
    // Pads the module to its share of 90000 bytes, 1800 each with 50 units; the data block comes
    // on top.
    for (int i = 0; t.size() - unit_start < unit_bytes; ++i)
      t += "  assign " + prefix + "sig_" + std::to_string(i % signals) + " = " + prefix + "sig_" +
           std::to_string((i + 7) % signals) + " ^ " + prefix + "sig_" +
           std::to_string((i + 3) % signals) + ";\n";
    t += "  assign done = st == 0;\nendmodule\n";
    structure.span = {unit_start, t.size()};
    d.views.push_back(std::move(structure));
    d.views.push_back(std::move(machine));
  }
  t += "/* @vorlen.data\n";
  for (int i = 0; i < record; ++i)
    t += "r" + std::to_string(i) + " = signal(" + std::to_string(i * 7 % 4000) + "," +
         std::to_string(i * 13 % 3000) + ")\n";
  t += "*/\n";
  d.tokens = lexer::lex(t, lexer::Language::sv);
  return d;
}

// Shape 0: one module; shape 1: 50 small ones.
const Design& design(std::int64_t shape) {
  // Both designs are built on the first call, whichever shape is asked for, and then shared by
  // later runs.
  static const Design large = make_design(1);
  static const Design small = make_design(50);
  return shape == 0 ? large : small;
}

// A batch of n new state records.
void BM_NewStateRecords(benchmark::State& state) {
  const Design& d = design(state.range(1));
  std::vector<presentation::PresentationEdit> edits;
  for (int i = 0; i < state.range(0); ++i) {
    // Unchecked index: the edit count must not exceed the 300 states. In shape 1, 200 edits reach
    // into 34 modules of 6 states.
    const State& target = d.states[static_cast<std::size_t>(i)];
    presentation::PresentationEdit edit;
    // Every machine has this same kind and title, and labels repeat between modules, so the spans
    // tell the targets apart.
    edit.graphic = "fsm:st";
    edit.graphic_span = d.views[target.view].span;
    edit.node = target.label;
    edit.node_span = target.span;
    edit.id = "state_" + std::to_string(i);
    edit.presentation.x = 10.0 * i;
    edit.presentation.y = 20.0;
    edits.push_back(std::move(edit));
  }
  for (auto _ : state) {
    auto prepared = presentation::prepare_batch(d.tokens.tokens(), d.views, lexer::Language::sv, edits);
    if (!prepared.ok()) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(prepared.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prepared);
  }
  state.counters["source_kb"] = static_cast<double>(d.text.size()) / 1024.0;
}
// Four runs: 1 or 200 edits, each on both shapes.
BENCHMARK(BM_NewStateRecords)
    ->ArgNames({"edits", "shape"})
    ->ArgsProduct({{1, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
