// Importing the action labels of one machine, and writing what they collected.
#include "app/designer/layout/action_labels.hpp"

#include <algorithm>

#include "app/designer/layout/native.hpp"
#include "app/designer/layout/readers.hpp"
#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/presentation/projection.hpp"

namespace hdl_app::designer::layout::action_labels {

namespace json = hdl_engine::json;
namespace model = hdl_engine::model;
namespace presentation = hdl_engine::presentation;

namespace {

// The function-local static gives the reference something to refer to when the view has no
// state-machine context. Otherwise the vector is the view's own, and the pointers later gathered
// in `Actions` point into it, so it must not change while labels are being imported.
const std::vector<model::FsmAction>& source_actions(const LabelImport& import) {
  static const std::vector<model::FsmAction> none;
  return import.view->fsm ? import.view->fsm->actions : none;
}

// Records why a native label, or a part of one, was not carried over. The entries stay in the
// import until `finish` moves them to the caller.
void retain(LabelImport& import, std::uint64_t element, std::string reason) {
  import.retained.push_back(Retained{element, std::move(reason)});
}

// The layout stored under the key in the machine's own presentation, as a value.
std::optional<json::Value> stored_layout(const LabelImport& import, const std::string& key) {
  // A missing context, presentation, layout map or entry all give nullopt. The caller turns that
  // into a null pointer, which `values_differ` takes as no conflict.
  if (!import.view->fsm || !import.view->fsm->presentation) return std::nullopt;
  const auto& layouts = import.view->fsm->presentation->annotation_layouts;
  if (!layouts) return std::nullopt;
  const auto found = layouts->find(key);
  if (found == layouts->end() || !found->second) return std::nullopt;
  return found->second->to_value();
}

// The record of a native object, still where the inspection found it, with its identity
// fields unambiguous and resolving.
std::optional<std::string> check_record(const NativeDocument& document, const Span& span,
                                        std::initializer_list<std::string_view> fields) {
  // Returns the reason for refusal, or nullopt when the record passes. The node must be found by
  // its span first, since the reference check works on that node.
  auto node = node_by_span(document, span[0], span[1]);
  if (!node) return node.error();
  return check_references(document, node.value(), fields);
}

// Both a single entry and the whole `collected` object go through this wrapper, because
// `Presentation::from_value` is given the layouts under this field name.
json::Value with_layouts(json::Value layouts) {
  json::Value object = json::Value::object(1);
  object.set("annotation_layouts", std::move(layouts));
  return object;
}

}  // namespace

// Sorts each label into the current-state or next-state group by its text alone, then lets
// `import_label` do the checks and the recording. A label that fits neither group, or both, is
// only retained.
void import_state_labels(LabelImport& import, std::uint64_t element, const NativeElement& state,
                         const model::ViewNode& source_state) {
  // Gathered once, because every label of the state is compared with the same actions.
  const Actions owned = owned_by_state(source_actions(import), source_state);
  for (const labels::ActionLabel& label : state.action_labels) {
    if (label.kind != "state") {
      retain(import, element,
             "Native " + label.kind + " actions are retained until their HDL execution role is matched.");
      continue;
    }
    const std::vector<std::string> keys = action_keys(label.text, import.module.language);
    auto current = match_group(Group::current, owned, keys, import.module.language);
    auto next = match_group(Group::next, owned, keys, import.module.language);
    // Equal flags cover two cases: neither group matches, or both do. If a state has `a = 1`
    // decoded on the current state and again on the next state, a label `a = 1` fits both and
    // nothing tells which is meant.
    if (current.has_value() == next.has_value()) {
      retain(import, element,
             "Native state actions do not uniquely match a current-state or next-state source group; their "
             "layout was retained without changing HDL.");
      continue;
    }
    const Group group = current ? Group::current : Group::next;
    import_label(import, element, state.source_span, label, group_key(group, source_state.id.view()),
                 current ? *current : *next);
  }
}

// A transition has a single action group, so no group is chosen here. An empty group or a text
// that differs is turned away inside `import_label`, label by label.
void import_transition_labels(LabelImport& import, std::uint64_t element, const NativeElement& route,
                              const model::Edge& transition) {
  const Actions owned = owned_by_transition(source_actions(import), transition);
  const std::string key = transition_key(transition);
  for (const labels::ActionLabel& label : route.action_labels)
    import_label(import, element, route.source_span, label, key, owned);
}

// Each early return leaves a retained entry and no object. The order matters: text, native records
// and appearance are checked before the layout is compared with the stored and collected ones, and
// only then is anything added to `collected`.
void import_label(LabelImport& import, std::uint64_t element, const Span& owner_span,
                  const labels::ActionLabel& label, const std::string& key, const Actions& actions) {
  if (actions.empty())
    return retain(import, element, "The native action label has no matching source-owned action group.");
  const std::string joined = joined_text(actions);
  // For state labels this repeats the comparison made by `match_group`; for transition labels it
  // is the only check that the drawn text and the HDL actions agree.
  if (action_keys(label.text, import.module.language) != action_keys(joined, import.module.language))
    return retain(import, element,
                  "The native action text does not match the HDL actions; its layout was retained without "
                  "changing source.");
  if (auto failed = check_record(*import.document, owner_span, {"actionBlk", "tb"}))
    return retain(import, element, std::move(*failed));
  if (auto failed = check_record(*import.document, label.source_span, {"st", "text", "xt", "blo", "va"}))
    return retain(import, element, std::move(*failed));
  auto read = label_presentation(label.label, import.request, true);
  if (!read) return retain(import, element, read.error());
  presentation::annotation_layout::AnnotationLayout layout;
  layout.label = std::move(read).value();
  layout.heading = false;
  // Converted to a value so that it can be compared in the same form with the stored layout and
  // with the collected one.
  json::Value fresh = layout.to_value();

  const std::optional<json::Value> stored = stored_layout(import, key);
  if (values_differ(stored ? &*stored : nullptr, fresh))
    return retain(import, element,
                  "The HDL action label already has different appearance; it was not overwritten.");
  // Two labels may share one group key if their layouts are equal. Each then gets its own object,
  // while `collected` keeps one entry for the key.
  if (values_differ(import.collected.find(key), fresh))
    return retain(import, element, "Several native labels disagree about the same HDL action group.");
  // A layout already in the HDL source is not collected, so `finish` writes no edit for it.
  // `fresh` is copied here because the next step moves it.
  if (!stored) import.collected.set(key, fresh);

  // A one-entry object gives this label a presentation of its own, without the other layouts
  // collected so far.
  json::Value entry = json::Value::object(1);
  entry.set(key, std::move(fresh));
  auto decoded = presentation::Presentation::from_value(with_layouts(std::move(entry)));
  if (!decoded) return retain(import, element, decoded.error());

  LayoutObject object;
  object.element = element;
  object.kind = label.kind + "ActionLabel";
  object.name = joined;
  // The span grows to cover all actions of the group, whatever their order. Spans 120 to 140 and
  // 90 to 110 give 90 to 140. `front()` is valid because an empty group returned at the top.
  object.span = actions.front()->span;
  for (const model::FsmAction* a : actions) {
    object.span.start = std::min(object.span.start, a->span.start);
    object.span.end = std::max(object.span.end, a->span.end);
  }
  object.presentation = std::move(decoded).value();
  object.status = stored ? "already-matched" : "prepared";
  import.objects.push_back(std::move(object));

  // This entry and the font one below accompany the object pushed above; they do not cancel the
  // import of the label.
  if (!label.label.divider_attributes.empty())
    retain(import, element,
           "The original combined-label divider is retained separately; it is not a transition connector.");
  if (!label.label.text_em && label.label.text_attributes.count("font"))
    retain(import, element,
           "The native font point size has no unambiguous drawing-unit calibration; its original value is "
           "retained while the label uses the editor font size.");
}

// Builds the edit completely in local variables first, and touches the caller's lists only after
// the last step that can fail.
std::optional<std::string> finish(LabelImport& import, const presentation::FsmChildView* child,
                                  std::vector<presentation::SourceEdit>& edits, std::vector<LayoutObject>& objects,
                                  std::vector<Retained>& retained) {
  const model::Graphic& view = *import.view;
  const bool collected = !import.collected.as_object().empty();
  std::vector<presentation::SourceEdit> prepared;
  // A child view is written even without labels, because it also carries node and edge layouts.
  // With neither a child nor collected layouts there is no edit, and only objects and retained
  // entries are handed over.
  if (child || collected) {
    presentation::Presentation machine;
    if (!child) {
      auto decoded = presentation::Presentation::from_value(with_layouts(import.collected));
      if (!decoded) return decoded.error();
      machine = std::move(decoded).value();
    } else {
      // Works on a copy, as the caller's child is const. Its state comes from the view and its
      // annotation layouts only from `collected`, whatever the caller had set there.
      presentation::FsmChildView nested = *child;
      nested.state = view.fsm ? view.fsm->state : std::string();
      nested.annotation_layouts.reset();
      if (collected) {
        auto layouts = presentation::annotation_layout::layouts_from_value(import.collected);
        if (!layouts) return layouts.error();
        nested.annotation_layouts = std::move(layouts).value();
      }
      machine.fsm_children.emplace();
      machine.fsm_children->emplace(nested.machine_uid, std::move(nested));
    }
    presentation::PresentationEdit edit;
    // Title and view span address the machine as a whole, not one of its states or transitions.
    edit.graphic = presentation::view_key(view);
    edit.graphic_span = view.span;
    edit.node = view.title;
    edit.node_span = view.span;
    // An existing metadata id is reused. Otherwise the suffix keeps the new id apart from the
    // plain identity of element 0: uid `A1` gives `hds-4131-0-actions`.
    edit.id = view.fsm && view.fsm->metadata_id ? *view.fsm->metadata_id
                                                : object_identity(import.request.machine_uid, 0) + "-actions";
    edit.presentation = std::move(machine);
    auto result = import.module.prepare(edit);
    if (!result) return result.error();
    prepared = std::move(result).value();
  }
  // Nothing from here on returns an error. Clearing the two lists afterwards keeps a second call
  // from handing over the same entries; `collected` is left as it is.
  for (presentation::SourceEdit& e : prepared) edits.push_back(std::move(e));
  for (LayoutObject& o : import.objects) objects.push_back(std::move(o));
  for (Retained& r : import.retained) retained.push_back(std::move(r));
  import.objects.clear();
  import.retained.clear();
  return std::nullopt;
}

}  // namespace hdl_app::designer::layout::action_labels
