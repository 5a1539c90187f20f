// The flat machine import: states matched by name, routes by their endpoints and conditions,
// labels by their actions, and the whole checked to leave executable HDL as it was.
#include "app/designer/layout/flat.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/designer/hierarchy.hpp"
#include "app/designer/layout/action_labels.hpp"
#include "app/designer/layout/attach.hpp"
#include "app/designer/layout/composite.hpp"
#include "app/designer/layout/derive_after.hpp"
#include "app/designer/layout/native.hpp"
#include "app/designer/layout/readers.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/compact/normalize.hpp"

namespace hdl_app::designer::layout {

using hdl_engine::Error;
using hdl_engine::Result;
namespace model = hdl_engine::model;
namespace presentation = hdl_engine::presentation;

// Turns one drawn state machine into metadata edits on the HDL machine it matches, leaving the
// executable tokens unchanged. A session supplies the project, drawing and derived HDL. The import
// then settles on one view, by hierarchy binding or by equal sets of state names, and gathers
// edits from groups or states, then routes, then labels. The edits are sorted, compacted and
// composed into the new source, which is derived again and compared token by token with the old.
// States must come before routes, because routes find their ends in the table the states fill, and
// the loaded document may be moved away only after its last reader.
Result<Loaded> LoadSession::load(const Request& request, std::optional<std::string> text) {
  if (!project_) {
    auto inspected = inspect_project(request, cache_);
    if (!inspected) return Error{inspected.error()};
    ++inspections_;
    project_ = std::move(inspected).value();
  }
  // What the scan kept serves the first load alone; later ones reuse that load's drawing.
  project::ScanKeep kept = std::exchange(project_->kept, {});
  // The session's copy shares the inspection with project_, so its use count is above one and
  // load_inspected copies the wanted drawing inspection instead of stripping the shared one. The
  // kept parse was taken out first, so this copy does not duplicate it.
  InspectedProject project = *project_;
  project.kept = std::move(kept);
  auto loaded = load_inspected(request, std::move(project), std::move(text), drawing_ ? &*drawing_ : nullptr);
  if (loaded && !drawing_) {
    // No later load looks at the scan's drawing inspections: their memory goes, unless a
    // cache holds them for later calls.
    if (!project_->cached)
      for (project::Library& library : project_->inspection->libraries)
        for (project::DesignFile& design : library.designs) design.inspection.reset();
  }
  return loaded;
}

// Moves the drawing and its inspection out of the load, so the caller must have finished with
// both. Once a drawing is stored, further calls change nothing, and pointers handed out by
// drawing() keep their target.
void LoadSession::keep(Loaded& loaded) {
  if (!drawing_)
    drawing_ = ReadDrawing{loaded.request.design_path, std::move(loaded.drawing), std::move(loaded.inspection)};
}

// The finite test rejects NaN and infinity, and the sign test rejects zero and negative scales.
// The origin may be negative, since only its finiteness matters.
bool valid_placement(const Request& request) {
  return std::isfinite(request.world_scale) && request.world_scale > 0 && std::isfinite(request.world_origin.first) &&
         std::isfinite(request.world_origin.second);
}

namespace {

constexpr std::string_view kCompositeNote =
    "Composite group geometry was imported; leaf state positions, child routes and native context markers remain "
    "available in the original drawing until grouped editing is implemented.";
constexpr std::string_view kDecorationNote =
    "Native state bounds and appearance were imported; its additional outline decorations remain in the original "
    "drawing.";
constexpr std::string_view kEndNote =
    "Unmatched label positions, unconverted shapes and curve interpolation details remain in the byte-exact native "
    "document. State names fit inside states; editable routes retain native knots and contacts.";

// Splits the machine's elements in two: these kinds go through state matching, and the remaining
// elements are tried as routes.
bool is_state_kind(std::string_view kind) {
  return kind == "State" || kind == "WaitState" || kind == "CompositeState";
}

// Both bounds are inclusive, so a span lies within itself.
bool within(const hdl_engine::source::Span& inner, const hdl_engine::source::Span& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

// Nodes whose labels share a key collapse into one entry, so equal sets do not prove that labels
// are unique. The later one_node_named call settles that for each state.
std::set<std::string> label_keys(const model::Graphic& view, hdl_engine::lexer::Language language) {
  std::set<std::string> out;
  for (const model::ViewNode& node : view.nodes) out.insert(name_key(node.label, language));
  return out;
}

// The views a machine of these state names can be: complete, inside the module, with those labels.
std::vector<const model::Graphic*> views_named(const Loaded& loaded, const std::set<std::string>& names,
                                               bool need_context) {
  std::vector<const model::Graphic*> out;
  for (const model::Graphic& view : loaded.document.views()) {
    if (view.kind != "fsm" || !view.complete || !within(view.span, loaded.module_span)) continue;
    // Callers that go on to read view.fsm ask for this filter. The flat import does not, and
    // reports a missing context itself near its end.
    if (need_context && !view.fsm) continue;
    // The sets must be equal, not merely overlap: a drawing with idle and run does not match a
    // view with idle, run and done, nor the reverse.
    if (label_keys(view, loaded.language()) == names) out.push_back(&view);
  }
  return out;
}

// The submachine a composite state stands for: the one HDL machine its child diagram draws.
Result<std::string> submachine(const Loaded& loaded, const machines::NativeMachine& machine,
                               const NativeElement& state, const model::Graphic& own) {
  const DocumentInspection& inspection = loaded.inspection;
  std::vector<std::uint64_t> children;
  for (const std::uint64_t child : machine.child_diagrams) {
    // Child numbers index the inspection's machines, so one out of range is skipped. A state
    // without a uid can own no child, because ownership is decided by comparing container uids.
    if (child >= inspection.machines.size() || !state.uid) continue;
    const auto& containers = inspection.machines[child].containers;
    if (std::any_of(containers.begin(), containers.end(), [&](const auto& c) { return c.uid == state.uid; }))
      children.push_back(child);
  }
  if (children.size() != 1) return Error{"The composite state does not own one unambiguous child diagram."};
  std::set<std::string> names;
  for (const std::uint64_t number : inspection.machines[children.front()].elements) {
    if (number >= inspection.elements.size()) continue;
    const NativeElement& e = inspection.elements[number];
    // Unnamed child states are left out of the set here, whereas the selected machine's own states
    // are refused when they lack a name.
    if (is_state_kind(e.kind) && e.name && !e.name->empty()) names.insert(name_key(*e.name, loaded.language()));
  }
  const auto views = views_named(loaded, names, true);
  if (views.size() != 1) return Error{"The child diagram does not identify one complete HDL state machine."};
  // Compares view ids, so a child diagram whose state names equal the parent's cannot make the
  // state refer to its own machine.
  if (views.front()->id == own.id) return Error{"A composite state cannot contain its own machine."};
  // The views were requested with a context, so fsm holds a value here.
  return views.front()->fsm->state;
}

}  // namespace

// Sorting makes a check of neighbours enough: if each edit ends before the next begins, no two can
// meet. Edits 10 to 20 and 21 to 25 pass, while 10 to 20 and 20 to 25 are refused. On refusal the
// vector stays sorted.
std::optional<std::string> sort_apart(std::vector<presentation::SourceEdit>& edits) {
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  // Touching edits count too: two insertions at one place have no order of their own.
  for (std::size_t i = 1; i < edits.size(); ++i)
    if (edits[i - 1].span.end >= edits[i].span.start) return "Imported presentation edits overlap; no source was changed.";
  return std::nullopt;
}

// Uses a session of its own, so nothing read here is reused by another call.
Result<PreparedLayout> prepare_flat(const Request& request, std::optional<std::string> text) {
  LoadSession session;
  return prepare_flat(session, request, std::move(text));
}

Result<PreparedLayout> prepare_flat(LoadSession& session, const Request& request, std::optional<std::string> text) {
  // Checked before the load, so an unusable placement costs no project scan or file access.
  if (!valid_placement(request)) return Error{kPlacementSentence};
  auto load = session.load(request, std::move(text));
  if (!load) return Error{load.error()};
  const Loaded& loaded = load.value();
  const DocumentInspection& inspection = loaded.inspection;
  const hdl_engine::lexer::Language language = loaded.language();

  std::optional<std::size_t> selected;
  std::size_t count = 0;
  // The scan runs through all machines instead of stopping at the first hit, so a uid that occurs
  // twice is refused and not resolved to the earlier one.
  for (std::size_t m = 0; m < inspection.machines.size(); ++m)
    if (inspection.machines[m].uid == request.machine_uid) {
      selected = m;
      ++count;
    }
  if (count != 1) return Error{"The selected native machine is missing or ambiguous."};
  const machines::NativeMachine& machine = inspection.machines[*selected];
  if (machine.cyclic_structure || !machine.unresolved_members.empty() || machine.containers.size() != 1)
    return Error{"The native machine has nested, shared or unresolved ownership; its layout was not flattened."};
  // The inspection stores where the machine's record lies in the drawing, and that span leads back
  // to the record whose references are checked.
  auto record = node_by_span(loaded.drawing, machine.source_span[0], machine.source_span[1]);
  if (!record) return Error{record.error()};
  if (auto failed = check_references(loaded.drawing, record.value(), {"uid", "optionalChildren", "children"}))
    return Error{*failed};

  const ModuleFacts module = ModuleFacts::of(loaded.document);
  std::optional<hierarchy::Binding> binding;
  if (!machine.child_diagrams.empty()) {
    auto bound = hierarchy::bind_loaded(inspection, module, loaded.module_span, request.machine_uid);
    // A failed binding is not an error: binding stays empty, and the machine is then matched by
    // its state names like one without child diagrams.
    if (bound) binding = std::move(bound).value();
  }

  // These views point into the inspection's strings, so nothing is copied. Elements without a uid
  // are not compared, and sorting puts equal uids side by side for the neighbour check.
  std::vector<std::string_view> uids;
  for (const std::uint64_t number : machine.elements)
    if (number < inspection.elements.size() && inspection.elements[number].uid)
      uids.push_back(*inspection.elements[number].uid);
  std::sort(uids.begin(), uids.end());
  if (std::adjacent_find(uids.begin(), uids.end()) != uids.end())
    return Error{"The native machine has duplicate object identities."};

  std::vector<std::uint64_t> states;
  std::set<std::string> names;
  // With a binding, states stays empty, so the state loop below does nothing and the view is
  // chosen by the binding's graphic id instead of by names.
  if (!binding) {
    for (const std::uint64_t number : machine.elements) {
      if (number >= inspection.elements.size() || !is_state_kind(inspection.elements[number].kind)) continue;
      const NativeElement& state = inspection.elements[number];
      if (auto failed = check_element(loaded.drawing, state)) return Error{*failed};
      if (!state.name || state.name->empty()) return Error{"A native state has no valid HDL name."};
      if (!names.insert(name_key(*state.name, language)).second)
        return Error{"The native machine has duplicate state names."};
      states.push_back(number);
    }
    if (states.empty()) return Error{"The native machine has no named states."};
  }

  const model::Graphic* view = nullptr;
  {
    std::vector<const model::Graphic*> views;
    if (binding) {
      for (const model::Graphic& v : loaded.document.views())
        if (v.kind == "fsm" && v.complete && within(v.span, loaded.module_span) && v.id == binding->source_graphic)
          views.push_back(&v);
    } else {
      views = views_named(loaded, names, false);
    }
    // Two machines in the module with the same state names are as unusable as none, since nothing
    // else here tells them apart.
    if (views.size() != 1) return Error{"The native state set does not identify one complete HDL state machine."};
    view = views.front();
  }

  std::vector<presentation::SourceEdit> edits;
  // Collects objects and retained notes while states and routes are visited. Its results reach the
  // output only through finish, after the last route.
  action_labels::LabelImport labels(module, loaded.drawing, *view, request);
  if (binding) {
    auto layouts = group_layouts(binding->groups, inspection, request);
    if (!layouts) return Error{layouts.error()};
    if (auto failed = write_group_layouts(module, *view, request.machine_uid, layouts.value(), edits))
      return Error{*failed};
    labels.retained.push_back(Retained{std::nullopt, std::string(kCompositeNote)});
  }

  // Maps a native reference to its element and HDL node, which gives a route its end states. It
  // must be complete before the first route is imported, and it stays empty for a bound composite
  // machine.
  ReferenceTable references;
  for (const std::uint64_t number : states) {
    const NativeElement& state = inspection.elements[number];
    const model::ViewNode* node = one_node_named(*view, *state.name, language, false);
    if (!node) return Error{"A state does not identify one HDL declaration."};
    // A state without a reference is still imported but gets no entry here. Two states sharing one
    // reference would leave a route's end undecided, so the import stops.
    if (state.reference && !references.emplace(*state.reference, ReferencedState{number, &state, node}).second)
      return Error{"Native state references are ambiguous."};
    auto drawn = state_presentation(state, request);
    if (!drawn) return Error{drawn.error()};
    if (state.shape == "DoubleCircle" || state.shape == "TripleCircle" || state.shape == "CircleInOctagon")
      labels.retained.push_back(Retained{number, std::string(kDecorationNote)});
    if (state.kind == "CompositeState") {
      auto child = submachine(loaded, machine, state, *view);
      if (!child) return Error{child.error()};
      drawn.value().submachine = std::move(child).value();
    }
    LayoutObject object{number, state.kind, node->label, node->span, std::move(drawn).value(), "prepared"};
    // Points into the view's node when it already has a presentation and is null otherwise,
    // letting attach take the stored one into account.
    const presentation::Presentation* existing = node->presentation ? &*node->presentation : nullptr;
    if (auto failed = attach(module, *view, request.machine_uid, object, existing, edits)) return Error{*failed};
    labels.objects.push_back(std::move(object));
    action_labels::import_state_labels(labels, number, state, *node);
  }

  // A route that cannot be placed does not end the import, unlike a state: its sentence is
  // recorded beside its element number and the others go on.
  for (const std::uint64_t number : machine.elements) {
    if (number >= inspection.elements.size() || is_state_kind(inspection.elements[number].kind)) continue;
    if (auto failed =
            import_route(labels, number, inspection.elements[number], references, *view, request, module, edits))
      labels.retained.push_back(Retained{number, std::move(*failed)});
  }

  // Copies the source text and drawing bytes out of the load, so the result does not depend on the
  // document that is moved away below.
  PreparedLayout out = start_prepared(loaded);
  if (auto failed = action_labels::finish(labels, nullptr, edits, out.objects, out.retained)) return Error{*failed};
  out.retained.push_back(Retained{std::nullopt, std::string(kEndNote)});

  // Edits were appended in the order of groups, states, routes and labels, which need not be
  // source order. Normalizing and composing come after this so that they receive a sorted list
  // without contacts.
  if (auto failed = sort_apart(edits)) return Error{*failed};
  // The loaded document is derived over the source before: its edited copies are lexed from its
  // tokens, and what it read of the source is not read again.
  const hdl_engine::Document& before = loaded.document;
  auto compacted = presentation::data::compact::normalize(
      presentation::data::compact::Derived{before.tokens(), before.parsed_syntax(), before.metadata(),
                                           before.data_records()},
      language == hdl_engine::lexer::Language::vhdl, edits);
  if (!compacted) return Error{compacted.error()};
  out.edits = std::move(compacted).value();
  presentation::compose::Composition composed(out.source_before);
  if (auto failed = composed.apply(out.edits)) return Error{*failed};
  out.source_after = composed.text();

  if (!view->fsm) return Error{"The machine has no HDL state context."};
  // The view points into the loaded document, so its state name is read before that document is
  // moved into derive_after.
  out.state = view->fsm->state;
  // A copy, not a reference: it must outlive the move below to serve as the baseline for the token
  // comparison.
  const hdl_engine::lexer::TokenList tokens_before = loaded.document.tokens();
  // The loaded document is the source before the edits, and nothing reads it from here on:
  // deriving the edited source from it takes over what the edits leave alone, the module's
  // other machines above all.
  auto derived = derive_after(std::move(load.value().document), out.edits, out.source_after);
  if (!derived) return Error{derived.error()};
  const auto& diagnostics = derived.value().resolved_syntax().diagnostics;
  const bool metadata_fault = std::any_of(diagnostics.begin(), diagnostics.end(),
                                          [](const auto& d) { return d.code == "DIAGRAM_METADATA"; });
  // The last gate before success: edits that yield a metadata diagnostic or alter the compared
  // tokens discard the whole result, and no partly imported layout is returned.
  if (metadata_fault || !same_tokens(tokens_before, derived.value().tokens(), language))
    return Error{"Imported metadata did not preserve valid, unchanged HDL behavior."};
  // Reached only on success, so a failed preparation never fixes the session's drawing. The load's
  // drawing is moved out here, after its last use.
  session.keep(load.value());
  return out;
}

}  // namespace hdl_app::designer::layout
