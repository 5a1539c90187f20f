// Fuzzes what the state-machine imports read of a drawing: the element check and the state,
// route and label readers on every element, and the action labels of every state and route
// carried over to one small derived machine, ending in its metadata edit. Then what the symbol
// import reads of each symbol: its ports' marks and contacts, and its record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/action_labels.hpp"
#include "app/designer/layout/native.hpp"
#include "app/designer/layout/readers.hpp"
#include "app/designer/shape_import.hpp"
#include "engine/document/document.hpp"

namespace {

using namespace hdl_app::designer;
using namespace hdl_app::designer::layout;

// Takes one input as a drawing and stops quietly when parsing or inspection refuses it; otherwise
// every reader must either succeed or give a reason. The element loop feeds a single label import
// that grows from element to element, so its closing step runs only after the loop and sees the
// labels of the whole drawing. Symbols are checked separately from the same inspection. A broken
// property aborts the process, which is how the fuzzer notices it.
void check(bool condition) {
  if (!condition) std::abort();
}

// `view` points into the views of `document`, so it is valid only while that document stays alive
// and in place.
struct Machine {
  hdl_engine::Document document;
  const hdl_engine::model::Graphic* view = nullptr;

  Machine()
      : document(hdl_engine::Document::create(
            "module m(input logic clk, start, output logic busy, output logic [7:0] count);\n"
            "  typedef enum logic [1:0] {IDLE, RUN} st_t;\n  st_t state;\n"
            "  always_ff @(posedge clk)\n    case (state)\n"
            "      IDLE: begin count <= count + 1; if (start) begin state <= RUN; busy <= 1; end end\n"
            "      RUN: begin state <= IDLE; busy <= 0; end\n    endcase\nendmodule\n",
            hdl_engine::lexer::Language::sv)) {
    check(document.finish().ok());
    for (const auto& v : document.views())
      if (v.kind == "fsm" && v.fsm) view = &v;
    // The fuzz loop calls front() on both lists for every element, so an empty one must stop the
    // run here.
    check(view && !view->nodes.empty() && !view->edges.empty());
  }
};

// A refusal has to carry a message; a failed result with an empty error aborts.
template <class T>
void read_or_say(const hdl_engine::Result<T>& result) {
  check(result.ok() || !result.error().empty());
}

void symbols(const DocumentInspection& inspection) {
  const shape_import::InterfaceMap interface{{"clk", false}, {"q", true}, {"\\Q\\", true}};
  for (const shapes::NativeSymbol& symbol : inspection.symbols) {
    if (symbol.presentation)
      check(shape_import::symbol_record("hds-shape-fz", *symbol.presentation).find("*/") == std::string::npos);
    if (!symbol.bounds) continue;
    std::vector<const ports::NativePort*> owned;
    // Ports belong to a symbol by equal source spans; a port without an owner span is left out.
    // The pointers refer into `inspection`, which outlives them.
    for (const ports::NativePort& port : inspection.ports)
      if (port.owner_span && *port.owner_span == symbol.source_span) owned.push_back(&port);
    for (const auto language : {hdl_engine::lexer::Language::sv, hdl_engine::lexer::Language::vhdl}) {
      const auto marked = shape_import::pin_markings(owned, interface, language, *symbol.bounds, 0.5);
      read_or_say(marked);
      if (!marked) continue;
      for (const auto& [identity, contact] : marked.value().contacts) {
        // The anchor's presence is tested here because the next two lines dereference it.
        check(contact.offset >= -10000 && contact.offset <= 10000 && contact.anchor);
        check(contact.anchor->first >= 0 && contact.anchor->first <= 1);
        check(contact.anchor->second >= 0 && contact.anchor->second <= 1);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and reused by later ones, so it is const and no input can alter it for
  // the next.
  static const Machine machine;
  auto parsed = NativeDocument::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const NativeDocument& doc = parsed.value();
  const auto inspection = inspect(doc);
  if (!inspection) return 0;
  const auto& elements = inspection.value().elements;

  Request request;
  request.machine_uid = "fz";
  request.world_scale = 0.5;
  request.world_origin = {3, -7};
  action_labels::LabelImport import(ModuleFacts::of(machine.document), doc, *machine.view, request);
  const NativeElement* previous = nullptr;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const NativeElement& e = elements[i];
    if (const auto failed = check_element(doc, e)) check(!failed->empty());
    const auto state = state_presentation(e, request);
    read_or_say(state);
    // A state that reads must always have a width, since it is dereferenced untested, and it must
    // lie within 16 to 10000.
    if (state) check(*state.value().width >= 16 && *state.value().width <= 10000);
    if (e.label) {
      read_or_say(label_presentation(*e.label, request, false));
      read_or_say(label_presentation(*e.label, request, true));
    }
    // The first element has no predecessor, so n elements give n - 1 route attempts. The current
    // element serves as both the route and one of its ends, whatever its kind.
    if (previous) {
      const auto route = route_presentation(e, *previous, e, request);
      read_or_say(route);
      // Route anchors must be directions of length one: (0.6, 0.8) passes, (1, 1) with length
      // about 1.414 aborts.
      if (route)
        for (const auto& [x, y] : *route.value().anchors) check(std::fabs(std::hypot(x, y) - 1) < 1e-9);
    }
    for (const labels::ActionLabel& label : e.action_labels) {
      (void)action_labels::action_keys(label.text, hdl_engine::lexer::Language::sv);
      (void)action_labels::action_keys(label.text, hdl_engine::lexer::Language::vhdl);
    }
    // Counts both lists, as a label may end up in either. With 5 entries before and 3 labels on
    // the element, at least 8 must follow.
    const std::size_t before = import.objects.size() + import.retained.size();
    if (e.kind == "Transition")
      action_labels::import_transition_labels(import, i, e, machine.view->edges.front());
    else
      action_labels::import_state_labels(import, i, e, machine.view->nodes.front());
    // Every label leaves a trace.
    check(import.objects.size() + import.retained.size() >= before + e.action_labels.size());
    previous = &e;
  }
  symbols(inspection.value());
  std::vector<hdl_engine::presentation::SourceEdit> edits;
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;
  // Taken before finish, which receives `import` and could change its list. A failure must leave
  // `objects` empty, while a success must deliver exactly this many.
  const std::size_t count = import.objects.size();
  if (const auto failed = action_labels::finish(import, nullptr, edits, objects, retained))
    check(!failed->empty() && objects.empty());
  else
    check(objects.size() == count);
  return 0;
}
