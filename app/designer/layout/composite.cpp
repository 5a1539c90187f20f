// Composite machines: group layouts, child diagrams and the route binding of flat machines.
#include "app/designer/layout/composite.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

#include "app/designer/attributes.hpp"
#include "app/designer/layout/readers.hpp"
#include "engine/presentation/prepare.hpp"

namespace hdl_app::designer::layout {

using hdl_engine::Error;
using hdl_engine::Result;
namespace presentation = hdl_engine::presentation;
namespace model = hdl_engine::model;

namespace {

// Both limits are included: 16 and 10000 pass, 15.9 does not. A negative length, from bounds given
// in reverse, fails as well.
bool in_world_range(double length) { return std::isfinite(length) && length >= 16.0 && length <= 10000.0; }

// "hds-fsm-" and the machine uid's bytes as two lower-case hexadecimal digits each.
std::string machine_identity(std::string_view machine_uid) {
  // Cuts the hexadecimal part out of the object identity. For uid `A1` that is `hds-4131-0`, ten
  // characters; dropping four in front and two behind leaves `4131`, and the result is
  // `hds-fsm-4131`.
  const std::string object = object_identity(machine_uid, 0);
  // object_identity gives "hds-" + hex + "-0".
  return "hds-fsm-" + object.substr(4, object.size() - 6);
}

// Collects the valid edges running from one node to the other in that direction, in view order, as
// far as `accept` agrees. The pointers refer into `view.edges`, so the view must outlive them and
// stay unchanged.
template <class Accept>
std::vector<const model::Edge*> edges_between(const model::Graphic& view, std::string_view from, std::string_view to,
                                              Accept&& accept) {
  std::vector<const model::Edge*> out;
  for (const model::Edge& edge : view.edges)
    if (edge.valid && edge.from.view() == from && edge.to.view() == to && accept(edge)) out.push_back(&edge);
  return out;
}

}  // namespace

// Returns null both when no node has the name and when several do, so callers can't bind to an
// arbitrary one of them. Names are compared by `name_key`, which depends on the language.
const model::ViewNode* one_node_named(const model::Graphic& view, std::string_view name,
                                     hdl_engine::lexer::Language language, bool states_only) {
  const std::string key = name_key(name, language);
  const model::ViewNode* found = nullptr;
  for (const model::ViewNode& node : view.nodes) {
    if ((states_only && node.kind != "state") || name_key(node.label, language) != key) continue;
    // A second match settles the question, and the search stops here instead of keeping the first.
    if (found) return nullptr;
    found = &node;
  }
  return found;
}

// Turns the native bounds and attributes of composite groups into layouts keyed by machine uid.
// One unusable group fails the whole result, so the caller never gets a partial set.
Result<GroupLayouts> group_layouts(const std::vector<hierarchy::BoundGroup>& groups,
                                   const DocumentInspection& inspection, const Request& request) {
  std::vector<std::pair<std::string, presentation::FsmGroupLayout>> laid;
  for (const hierarchy::BoundGroup& group : groups) {
    // A group without a parent machine is skipped, not refused; it needs no owner or bounds.
    if (!group.parent_machine) continue;
    if (!group.owner_element) return Error{"A composite group has no native owner."};
    // The owner is an index into the inspection's elements and must be checked before it is used
    // below.
    if (*group.owner_element >= inspection.elements.size()) return Error{"A composite group owner is missing."};
    const NativeElement& owner = inspection.elements[*group.owner_element];
    if (!owner.bounds) return Error{"A composite group has no bounds."};
    const auto [x0, y0, x1, y1] = *owner.bounds;
    // Sizes are only scaled, while the centre further down is also shifted by the world origin.
    // With x from 10 to 30, a scale of 8 and an origin of 100, the width is 160 and the centre x
    // is 20 * 8 + 100 = 260.
    const double width = (x1 - x0) * request.world_scale;
    const double height = (y1 - y0) * request.world_scale;
    if (!in_world_range(width) || !in_world_range(height))
      return Error{"Composite group bounds are outside the supported world range."};
    auto appearance = attributes::read_va_set(&owner.shape_attributes, &owner.text_attributes);
    if (!appearance) return Error{appearance.error()};
    presentation::FsmGroupLayout layout;
    layout.name = group.name ? *group.name : "Composite state";
    layout.members = group.members;
    layout.parent = group.parent_machine;
    // `x` and `y` are the centre of the bounds, not a corner.
    layout.x = (x0 + x1) * 0.5 * request.world_scale + request.world_origin.first;
    layout.y = (y0 + y1) * 0.5 * request.world_scale + request.world_origin.second;
    layout.width = width;
    layout.height = height;
    layout.shape = owner.shape;
    layout.fill = appearance.value().fill;
    layout.stroke = appearance.value().stroke;
    layout.stroke_width = appearance.value().stroke_width;
    layout.text_color = appearance.value().text_color;
    // Without a known text size the font size is left at the layout's default instead of being
    // derived from something else.
    if (owner.text_em) layout.font_size = *owner.text_em * request.world_scale;
    laid.emplace_back(group.machine_uid, std::move(layout));
  }
  GroupLayouts out;
  // Of two groups of one key the later wins.
  for (auto& [key, layout] : laid) out.insert_or_assign(key, std::move(layout));
  return out;
}

// Writes all group layouts as one edit on the machine's own view. Returns nullopt both on success
// and when there is nothing to write.
std::optional<std::string> write_group_layouts(const ModuleFacts& module, const model::Graphic& view,
                                               std::string_view machine_uid, const GroupLayouts& layouts,
                                               std::vector<presentation::SourceEdit>& edits) {
  if (layouts.empty()) return std::nullopt;
  if (!view.fsm) return "The group owner has no FSM context.";
  const presentation::Presentation* existing = view.fsm->presentation ? &*view.fsm->presentation : nullptr;
  // Only differing groups are refused. A presentation that has no groups yet, or equal ones,
  // passes on to the edit.
  if (existing && existing->fsm_groups && *existing->fsm_groups != layouts)
    return "The FSM already has a different composite group layout; existing presentation was not overwritten.";
  presentation::PresentationEdit edit;
  edit.graphic = "fsm:" + view.fsm->state;
  edit.graphic_span = view.span;
  edit.node = view.title;
  edit.node_span = view.span;
  // An id the machine already has in its metadata takes precedence; the derived one serves a
  // machine without any.
  edit.id = view.fsm->metadata_id ? *view.fsm->metadata_id : machine_identity(machine_uid);
  edit.presentation.fsm_groups = layouts;
  static const std::vector<model::Graphic> no_views;
  // Takes tokens and views directly, so it neither uses nor fills the context that
  // `ModuleFacts::prepare` keeps for the many edits of an import.
  auto prepared =
      presentation::prepare(module.tokens, module.views ? *module.views : no_views, module.language, edit);
  if (!prepared) return prepared.error();
  for (presentation::SourceEdit& e : prepared.value()) edits.push_back(std::move(e));
  return std::nullopt;
}

// Narrows the transitions between two states down by the drawn condition. The result has one entry
// when the route is bound, and none when no transition exists or the choice stays open; callers
// test for exactly one.
std::vector<const model::Edge*> matching_transitions(const model::Graphic& view, std::string_view from,
                                                     std::string_view to, const Signature& condition,
                                                     hdl_engine::lexer::Language language) {
  auto between = edges_between(view, from, to, [](const model::Edge&) { return true; });
  // The one transition between the two states is the route's, whatever either label says.
  if (between.size() <= 1) return between;
  // Parentheses around the whole drawn condition are dropped, so that `(a & b)` can equal a
  // written `a & b`.
  const Signature drawn = without_enclosing_parentheses(condition);
  std::vector<Signature> written;
  // Runs parallel to `between` and `written`, with an empty entry where an edge has no display
  // label, so that one index serves all three.
  std::vector<std::optional<Signature>> shown;
  for (const model::Edge* edge : between) {
    written.push_back(transition_condition(edge->label, language));
    shown.push_back(edge->display_label ? std::optional<Signature>(transition_condition(*edge->display_label, language))
                                        : std::nullopt);
  }
  // An equal condition decides first, so that a drawing written as the source stays bound;
  // else the drawn condition as one run of the written one, as in child diagrams.
  for (const auto rule : {same_tokens, contains_tokens}) {
    // Starts empty for each rule. With written conditions `a` and `a & b`, a drawn `a` is settled
    // by equality, although containment would fit both. A drawn `b` equals neither, but only the
    // second contains it.
    std::vector<const model::Edge*> chosen;
    for (std::size_t i = 0; i < between.size(); ++i)
      if (rule(written[i], drawn) || (shown[i] && rule(*shown[i], drawn))) chosen.push_back(between[i]);
    if (chosen.size() == 1) return chosen;
  }
  // Neither rule left exactly one edge. An empty result makes the caller refuse the route instead
  // of picking a transition.
  return {};
}

// Stricter than `matching_transitions` in one respect: even a lone edge must contain the drawn
// condition. It is searched for in the tokens of the edge's whole label, and display labels are
// not consulted.
std::vector<const model::Edge*> matching_child_transitions(const model::Graphic& view, std::string_view from,
                                                           std::string_view to, const Signature& condition,
                                                           hdl_engine::lexer::Language language) {
  return edges_between(view, from, to, [&](const model::Edge& edge) {
    return contains_tokens(token_signature(edge.label, language), condition);
  });
}

// Binds one native route of a flat machine to an HDL transition and prepares its edit. Returns the
// reason when the geometry is refused, nullopt when it was taken over.
std::optional<std::string> import_route(action_labels::LabelImport& labels, std::uint64_t element,
                                        const NativeElement& route, const ReferenceTable& states,
                                        const model::Graphic& view, const Request& request,
                                        const ModuleFacts& module, std::vector<presentation::SourceEdit>& edits) {
  if (route.kind != "Transition") return "Native context-marker geometry is retained; context still comes from HDL.";
  // `states` holds only bound states, so an end without a reference and an end with an unknown one
  // are refused alike.
  const auto start = route.start ? states.find(*route.start) : states.end();
  if (start == states.end()) return "The native route starts at a context marker or an unbound state.";
  const auto end = route.end ? states.find(*route.end) : states.end();
  if (end == states.end()) return "The native route ends at a context marker or an unbound state.";
  // A route drawn without a condition is matched with the signature of an empty text.
  const Signature condition = token_signature(route.condition ? *route.condition : std::string(), module.language);
  const auto edges =
      matching_transitions(view, start->second.node->id.view(), end->second.node->id.view(), condition, module.language);
  if (edges.size() != 1) return "The route endpoints and condition do not identify one HDL transition.";
  const model::Edge& edge = *edges.front();
  // Labels first: they import even when the route's own geometry is refused.
  action_labels::import_transition_labels(labels, element, route, edge);
  if (auto failed = check_element(*labels.document, route)) return failed;
  auto drawn = route_presentation(route, *start->second.state, *end->second.state, request);
  if (!drawn) return drawn.error();
  // The status given here is provisional: `attach` changes it to "already-matched" if the edge
  // carries an equal presentation.
  LayoutObject object{element, route.kind, edge.label, edge.span, std::move(drawn).value(), "prepared"};
  const presentation::Presentation* existing = edge.presentation ? &*edge.presentation : nullptr;
  // On refusal the route's object is dropped, but whatever its labels have added to `labels`
  // stays.
  if (auto failed = attach(module, view, request.machine_uid, object, existing, edits)) return failed;
  labels.objects.push_back(std::move(object));
  return std::nullopt;
}

// Builds one nested view from a child diagram: states first, then routes, then the owner's name,
// and finally a single edit through `finish`. A state that can't be bound fails the whole child,
// whereas a route that can't be bound is retained and the rest goes on.
Result<ChildImport> import_child_diagram(const ModuleFacts& module, const NativeDocument& document,
                                         const DocumentInspection& inspection, const model::Graphic& view,
                                         std::uint64_t child, const Request& request) {
  if (child >= inspection.machines.size()) return Error{"The composite child diagram is missing."};
  const machines::NativeMachine& diagram = inspection.machines[child];
  if (!diagram.uid) return Error{"A composite child has no stable identity."};
  Request child_request = request;
  // From here on the child's own uid replaces the caller's, for its drawings as well as for its
  // labels.
  child_request.machine_uid = *diagram.uid;
  action_labels::LabelImport labels(module, document, view, child_request);
  // Filled by the state loop and read by the route loop, so all states have to be handled before
  // the first route. The entries point into `inspection` and `view`.
  ReferenceTable references;
  presentation::FsmChildView nested;
  nested.machine_uid = *diagram.uid;
  ChildImport out;

  for (const std::uint64_t number : diagram.elements) {
    if (number >= inspection.elements.size()) continue;
    const NativeElement& state = inspection.elements[number];
    if (state.kind != "State" && state.kind != "WaitState") continue;
    if (auto failed = check_element(document, state)) return Error{*failed};
    if (!state.name) return Error{"A composite child state has no name."};
    // Searches state nodes only. A name shared by two of them gives null and is refused just like
    // an unknown name.
    const model::ViewNode* leaf = one_node_named(view, *state.name, module.language, true);
    if (!leaf) return Error{"A composite child state does not identify one HDL leaf."};
    // `emplace` reports false if the reference is taken, as a route naming it could then mean
    // either state. A state without a reference is still drawn, but no route can attach to it.
    if (state.reference && !references.emplace(*state.reference, ReferencedState{number, &state, leaf}).second)
      return Error{"Composite child state references are ambiguous."};
    auto drawn = state_presentation(state, child_request);
    if (!drawn) return Error{drawn.error()};
    // Copies the presentation, because the object pushed next takes it over by move.
    nested.nodes.insert_or_assign(std::string(leaf->id.view()), drawn.value());
    labels.objects.push_back(LayoutObject{number, state.kind, leaf->label, leaf->span, std::move(drawn).value(),
                                          "prepared"});
    action_labels::import_state_labels(labels, number, state, *leaf);
  }

  for (const std::uint64_t number : diagram.elements) {
    if (number >= inspection.elements.size()) continue;
    const NativeElement& route = inspection.elements[number];
    if (route.kind != "Transition") continue;
    // Collects into `out`, not into `labels`, so that route failures can be placed ahead of the
    // label entries at the end.
    auto retain = [&](std::string reason) { out.retained.push_back(Retained{number, std::move(reason)}); };
    const auto start = route.start ? references.find(*route.start) : references.end();
    if (start == references.end()) {
      retain("The child route starts at a context marker or an unbound leaf.");
      continue;
    }
    const auto end = route.end ? references.find(*route.end) : references.end();
    if (end == references.end()) {
      retain("The child route ends at a context marker or an unbound leaf.");
      continue;
    }
    const Signature condition =
        token_signature(route.condition ? *route.condition : std::string(), module.language);
    const auto edges = matching_child_transitions(view, start->second.node->id.view(), end->second.node->id.view(),
                                                  condition, module.language);
    // Covers no match as well as several; in both cases the route has no single edge id to be
    // stored under.
    if (edges.size() != 1) {
      retain("The child route does not identify one HDL transition.");
      continue;
    }
    if (auto failed = check_element(document, route)) {
      retain(std::move(*failed));
      continue;
    }
    auto drawn = route_presentation(route, *start->second.state, *end->second.state, child_request);
    if (!drawn) {
      retain(drawn.error());
      continue;
    }
    const model::Edge& edge = *edges.front();
    nested.edges.insert_or_assign(std::string(edge.id.view()), drawn.value());
    labels.objects.push_back(
        LayoutObject{number, route.kind, edge.label, edge.span, std::move(drawn).value(), "prepared"});
    // Reached only once the route's geometry has been accepted. In `import_route` the labels come
    // before that check, so there they survive a refused route.
    action_labels::import_transition_labels(labels, number, route, edge);
  }

  // The owner's name, from the first diagram that lists the child.
  std::optional<std::string> owner_name;
  // Stays empty if no machine lists this child.
  std::optional<std::string> parent_machine;
  for (const machines::NativeMachine& parent : inspection.machines) {
    if (std::find(parent.child_diagrams.begin(), parent.child_diagrams.end(), child) == parent.child_diagrams.end())
      continue;
    parent_machine = parent.uid;
    // Only the first container counts. Without one, or without its uid, no element can match below
    // and the name falls back to the child's uid.
    const std::optional<std::string> container_uid =
        diagram.containers.empty() ? std::nullopt : diagram.containers.front().uid;
    for (const std::uint64_t number : parent.elements) {
      if (number >= inspection.elements.size()) continue;
      const NativeElement& e = inspection.elements[number];
      if (e.kind == "CompositeState" && container_uid && e.uid == container_uid && e.name) {
        owner_name = e.name;
        break;
      }
    }
    // Stops at the first machine listing the child even if no named composite state was found in
    // it; its uid remains the parent.
    break;
  }
  nested.name = owner_name ? *owner_name : *diagram.uid;
  nested.parent_machine = parent_machine;

  // Route failures come before the label entries that finish moves over.
  std::vector<Retained> route_failures = std::move(out.retained);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied before
  // `finish` appends to it.
  out.retained.clear();
  // Nested edits are not prepared one by one: `finish` copies `nested`, adds the collected label
  // layouts and prepares the whole child view as one edit.
  if (auto failed = action_labels::finish(labels, &nested, out.edits, out.objects, out.retained)) return Error{*failed};
  // Moves the label entries behind the route failures, keeping the order within each group.
  route_failures.insert(route_failures.end(), std::make_move_iterator(out.retained.begin()),
                        std::make_move_iterator(out.retained.end()));
  out.retained = std::move(route_failures);
  return out;
}

}  // namespace hdl_app::designer::layout
