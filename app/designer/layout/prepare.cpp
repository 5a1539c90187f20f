// The state-machine layout preparation.
#include "app/designer/layout/prepare.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/designer/hierarchy.hpp"
#include "app/designer/layout/composite.hpp"
#include "app/designer/layout/flat.hpp"
#include "app/designer/project_cache.hpp"
#include "app/designer/shape_import.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/compact/normalize.hpp"

namespace hdl_app::designer::layout {

using hdl_engine::Error;
using hdl_engine::Result;
namespace presentation = hdl_engine::presentation;

namespace {

// Adds one machine's objects and retained items behind those already gathered, moving them out of
// the arguments. Edits and text are left to the caller, because those have to be composed rather
// than joined.
void append(PreparedLayout& into, std::vector<LayoutObject>&& objects, std::vector<Retained>&& retained) {
  into.objects.insert(into.objects.end(), std::make_move_iterator(objects.begin()),
                      std::make_move_iterator(objects.end()));
  into.retained.insert(into.retained.end(), std::make_move_iterator(retained.begin()),
                       std::make_move_iterator(retained.end()));
}

// Machines below the selected one, depth first with the last listed child first.
class ChildWalk {
 public:
  // The selected machine must be a valid index. It is marked as met from the start, so a child
  // list that leads back to it is noticed as a cycle.
  ChildWalk(const DocumentInspection& inspection, std::size_t machine)
      : visited_(inspection.machines.size(), false),
        stack_(inspection.machines[machine].child_diagrams.begin(), inspection.machines[machine].child_diagrams.end()) {
    visited_[machine] = true;
  }
  // To be asked before each next(), which takes the top of the stack without testing that there is
  // one.
  bool done() const { return stack_.empty(); }
  // The next child, or none when it was met before.
  std::optional<std::uint64_t> next(const DocumentInspection& inspection) {
    const std::uint64_t child = stack_.back();
    stack_.pop_back();
    // An index beyond the machines also yields none. A child listed by two parents is refused on
    // its second turn, even when there is no cycle.
    if (child >= visited_.size() || visited_[child]) return std::nullopt;
    visited_[child] = true;
    const auto& grand = inspection.machines[child].child_diagrams;
    // Grandchildren go on top of the waiting siblings. If machine 0 lists 1 and 2, and 2 lists 3,
    // the order is 2, 3, 1.
    stack_.insert(stack_.end(), grand.begin(), grand.end());
    return child;
  }

 private:
  std::vector<bool> visited_;
  std::vector<std::uint64_t> stack_;
};

// Prepares each machine below the selected one as a flat machine with its own binding. The
// composition arrives holding the selected machine's edits; with no children the loop is skipped
// and just those come back.
Result<PreparedLayout> nested(LoadSession& session, const Request& request, PreparedLayout result,
                              presentation::compose::Composition& composition, const DocumentInspection& inspection,
                              std::size_t machine) {
  ChildWalk walk(inspection, machine);
  while (!walk.done()) {
    const auto child = walk.next(inspection);
    if (!child) return Error{"Nested state ownership is cyclic or shared."};
    const auto& uid = inspection.machines[*child].uid;
    if (!uid) return Error{"A child diagram has no stable identity."};
    // The copy keeps the scale, origin and other settings of the request, so the children are
    // placed by the same rules as their parent; just the uid differs.
    Request child_request = request;
    child_request.machine_uid = *uid;
    // The text passed on already holds the edits of the machines before, so this child's edits are
    // made against it and can be composed on top of them.
    auto prepared = prepare_flat(session, child_request, result.source_after);
    if (!prepared) return Error{prepared.error()};
    if (auto failed = composition.apply(prepared.value().edits)) return Error{*failed};
    result.source_after = std::move(prepared.value().source_after);
    append(result, std::move(prepared.value().objects), std::move(prepared.value().retained));
  }
  // Until here result.edits held the selected machine's edits alone; now it takes the composed set
  // for the whole walk.
  result.edits = composition.edits();
  return result;
}

// Imports the children into a single FSM of the bound source, the one whose state is the binding's
// source_state, instead of binding each child by itself. The merged metadata is then compacted and
// checked as a whole before a result is returned.
Result<PreparedLayout> composite(LoadSession& session, const Request& request, PreparedLayout result,
                                 presentation::compose::Composition& composition,
                                 const DocumentInspection& inspection, std::size_t machine) {
  // Loaded over the composed text, so the selected machine's new metadata is already in it.
  auto loaded = session.load(request, composition.text());
  if (!loaded) return Error{loaded.error()};
  auto binding = hierarchy::bind_loaded(loaded.value());
  if (!binding) return Error{binding.error()};
  // Refers into binding, which therefore has to live until the loop below is done.
  const std::string& source_state = binding.value().binding.source_state;

  ChildWalk walk(inspection, machine);
  while (!walk.done()) {
    const auto child = walk.next(inspection);
    if (!child) return Error{"Nested composite ownership is cyclic or shared."};
    // Each child sees the metadata of the ones before it.
    auto reloaded = session.load(request, composition.text());
    if (!reloaded) return Error{reloaded.error()};
    const Loaded& l = reloaded.value();
    const hdl_engine::model::Graphic* view = nullptr;
    // The view is looked up again in each pass because it belongs to that pass's load; a pointer
    // kept from an earlier pass could point into a document that is gone.
    for (const auto& v : l.document.views())
      if (v.kind == "fsm" && v.fsm && v.fsm->state == source_state) {
        view = &v;
        break;
      }
    if (!view) return Error{"The composite source FSM is missing after reload."};
    auto imported = import_child_diagram(ModuleFacts::of(l.document), l.drawing, l.inspection, *view, *child, request);
    if (!imported) return Error{imported.error()};
    if (auto failed = composition.apply(std::move(imported.value().edits))) return Error{*failed};
    append(result, std::move(imported.value().objects), std::move(imported.value().retained));
  }

  const hdl_engine::lexer::Language language = loaded.value().language();
  // The composed edits are compacted against the source as it was before the import, so the
  // outcome is again a set of edits to that source.
  auto compacted = presentation::data::compact::normalize(result.source_before,
                                                           language == hdl_engine::lexer::Language::vhdl,
                                                           composition.edits());
  if (!compacted) return Error{compacted.error()};
  // A fresh composition is needed because the other one already contains the edits in their form
  // before compacting.
  presentation::compose::Composition final_text(result.source_before);
  if (auto failed = final_text.apply(compacted.value())) return Error{*failed};
  std::string after = final_text.text();
  // The token sequences before and after must be the same, which holds the import to text that the
  // lexer does not count as tokens.
  if (!same_tokens(token_signature(result.source_before, language), token_signature(after, language)))
    return Error{"Composite layout import would change executable HDL."};
  // Each child's edit was checked alone, never the machine record they merge into: the
  // composed metadata must derive without complaint, as a flat machine's must.
  auto derived = hdl_engine::Document::create(after, language);
  derived.build_bindings(false);  // only its diagnostics are read
  if (auto finished = derived.finish(); !finished) return Error{finished.error()};
  const auto& diagnostics = derived.resolved_syntax().diagnostics;
  // Just this one code refuses the import; other diagnostics do not stop it. The source is not
  // checked for comparison, so such a diagnostic refuses the import even if it was there before.
  if (std::any_of(diagnostics.begin(), diagnostics.end(), [](const auto& d) { return d.code == "DIAGRAM_METADATA"; }))
    return Error{"Imported metadata did not preserve valid, unchanged HDL behavior."};
  result.edits = std::move(compacted).value();
  result.source_after = std::move(after);
  return result;
}

}  // namespace

// The selected machine is prepared flat first, then the machines below it, either merged into one
// FSM or each by its own binding. An error at one step discards what the earlier steps made.
Result<PreparedLayout> prepare(const Request& request, project::ScanCache* cache) {
  // A uid with this prefix names a shape, which has an import of its own and no child machines to
  // walk.
  if (request.machine_uid.size() >= 6 && request.machine_uid.compare(0, 6, "shape:") == 0)
    return shape_import::prepare(request, {}, cache);
  // One session serves the selected machine and its children, and it also holds the drawing read
  // below.
  LoadSession session(cache);
  auto flat = prepare_flat(session, request);
  if (!flat) return Error{flat.error()};
  PreparedLayout result = std::move(flat).value();
  // Starts from the unchanged source and takes the flat edits first, since the children's edits
  // are made over the text these produce.
  presentation::compose::Composition composition(result.source_before);
  if (auto failed = composition.apply(result.edits)) return Error{*failed};

  // The load read these very bytes: its inspection stands for parsing them again.
  const ReadDrawing* drawing = session.drawing();
  if (!drawing) return Error{"The selected machine no longer exists."};
  const DocumentInspection& inspection = drawing->inspection;
  const auto& machines = inspection.machines;
  // A machine without a uid equals no requested one, so it cannot be selected; among equal uids
  // the first is taken.
  const auto found = std::find_if(machines.begin(), machines.end(),
                                  [&](const auto& m) { return m.uid == request.machine_uid; });
  if (found == machines.end()) return Error{"The selected machine no longer exists."};
  const auto machine = static_cast<std::size_t>(found - machines.begin());

  if (!found->child_diagrams.empty()) {
    // The binding does not depend on the text: the file as it is serves.
    auto loaded = session.load(request);
    if (!loaded) return Error{loaded.error()};
    // A failed binding is not reported as an error: it means the children are not one composite,
    // and control falls through to nested.
    if (hierarchy::bind_loaded(loaded.value()))
      return composite(session, request, std::move(result), composition, inspection, machine);
  }
  // Also the way out for a machine without children, whose result then passes through with its
  // edits in composed form.
  return nested(session, request, std::move(result), composition, inspection, machine);
}

}  // namespace hdl_app::designer::layout
