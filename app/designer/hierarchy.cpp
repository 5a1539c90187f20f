// Hierarchy binding: the walk of a composite hierarchy and its match with one HDL state machine.
#include "app/designer/hierarchy.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "app/designer/layout/load.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_app::designer::hierarchy {

namespace json = hdl_engine::json;
using hdl_engine::Error;
using hdl_engine::Result;
using machines::NativeMachine;

// Matches a drawn hierarchy of state diagrams with one state machine of the HDL source and writes
// the result as JSON. A request is decoded and loaded, the selected diagram is traced up to its
// topmost ancestor, and the walk goes down from there, collecting groups and leaf states. The
// leaves are then checked for unique names and identities before a source view with the same
// states is sought, because that search reads names without testing them. Groups refer to diagrams
// and elements by position in the inspection, so the inspection must stay unchanged until the
// binding is built. The first failed check ends the work with its sentence as the error.
const json::RecordDesc& json_record(json::Tag<HierarchyRequest>) {
  // Both tables are static because the returned reference, and the descriptor's use of the field
  // table, outlast the call. The row order is also the order of the values when a request comes as
  // an array.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &HierarchyRequest::path>("path", json::Presence::required),
      json::field<json::String, &HierarchyRequest::library>("library", json::Presence::required),
      json::field<json::String, &HierarchyRequest::design_path>("design_path", json::Presence::required),
      json::field<json::String, &HierarchyRequest::machine_uid>("machine_uid", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct HierarchyRequest", kFields, nullptr, nullptr, false};
  return kDesc;
}

// Decoding is driven by the field table above, so a new request member also needs a row there to
// be filled.
Result<HierarchyRequest> HierarchyRequest::from_json(const json::Value& value) {
  return json::from_value<json::Record<HierarchyRequest>>(value);
}

namespace {

// Composite states are left out because the leaves of their child diagrams stand for them in the
// match.
bool is_concrete(std::string_view kind) { return kind == "State" || kind == "WaitState"; }

// One diagram being walked: where it stands in its element list, what it has gathered so far
// and which of its child diagrams its composite states have claimed.
struct Frame {
  // The group is kept as a position, not a pointer, because the group list grows while this frame
  // waits on the stack and its storage may move.
  std::size_t machine = 0;
  std::size_t group = 0;
  std::size_t next = 0;
  // Holds the diagram's own leaves and those of finished descendants, in the order they were met.
  std::vector<std::uint64_t> members;
  std::vector<std::uint64_t> claimed;
};

// Steps of entering a diagram: its visit, its checks and its group.
std::optional<std::string> enter(const DocumentInspection& inspection, std::size_t machine,
                                 std::optional<std::size_t> parent, std::optional<std::uint64_t> owner,
                                 std::vector<bool>& visited, std::vector<Group>& groups,
                                 std::vector<Frame>& stack) {
  // Callers may pass an empty vector; it is sized here on the first entry.
  if (visited.size() < inspection.machines.size()) visited.resize(inspection.machines.size(), false);
  // Marks are never cleared during a walk, so a second arrival is refused both for a loop (0 to 1
  // and back to 0) and for a diagram reached from two separate parents. This also guarantees that
  // the walk ends.
  if (machine < visited.size() && visited[machine]) return "Native composite ownership is cyclic or shared.";
  if (machine >= inspection.machines.size()) return "A native child diagram is missing.";
  visited[machine] = true;
  const NativeMachine& diagram = inspection.machines[machine];
  // Later steps depend on this check: the binding dereferences the diagram's uid and reads its
  // first container without testing either.
  if (diagram.cyclic_structure || !diagram.unresolved_members.empty() || diagram.containers.size() != 1 ||
      !diagram.uid)
    return "Native composite ownership is incomplete or ambiguous.";
  // The group is appended on entry, so a parent comes before its descendants in the list. Its
  // members stay empty until the diagram is finished.
  groups.push_back(Group{machine, parent, owner, {}});
  stack.push_back(Frame{machine, groups.size() - 1, 0, {}, {}});
  return std::nullopt;
}

// The one child diagram a composite state owns, or the sentence that says why there is none.
Result<std::size_t> owned_child(const DocumentInspection& inspection, const NativeMachine& diagram,
                                const std::string& uid) {
  // A child qualifies when its single container is a composite state with the wanted uid.
  // Positions beyond the machine list are skipped here, and a child listed twice is counted twice
  // and therefore refused.
  std::optional<std::size_t> found;
  std::size_t count = 0;
  for (const std::uint64_t child : diagram.child_diagrams) {
    if (child >= inspection.machines.size()) continue;
    const auto& containers = inspection.machines[child].containers;
    if (containers.size() == 1 && containers.front().kind == "CompositeState" && containers.front().uid == uid) {
      found = static_cast<std::size_t>(child);
      ++count;
    }
  }
  if (count != 1) return Error{"A composite state does not own exactly one child diagram."};
  return *found;
}

}  // namespace

// Goes depth first: a composite state suspends its diagram while the child is walked, and the
// child's leaves then join the parent's at that place. With root elements 0 (state), 1 (composite)
// and 4 (state), and child states 2 and 3, the child's members are 2, 3 and the root's are 0, 2,
// 3, 4. On an error, `groups` and `visited` keep what was added so far.
Result<std::vector<std::uint64_t>> walk(const DocumentInspection& inspection, std::size_t machine,
                                        std::optional<std::size_t> parent, std::optional<std::uint64_t> owner,
                                        std::vector<bool>& visited, std::vector<Group>& groups) {
  std::vector<Frame> stack;
  if (auto failed = enter(inspection, machine, parent, owner, visited, groups, stack)) return Error{*failed};
  while (true) {
    // Taken afresh on each turn, since the top frame changes and the stack's storage may have
    // moved.
    Frame& frame = stack.back();
    const NativeMachine& diagram = inspection.machines[frame.machine];
    if (frame.next < diagram.elements.size()) {
      // The position advances before any child is entered, so the diagram resumes at the following
      // element when the child is done.
      const std::uint64_t number = diagram.elements[frame.next++];
      if (number >= inspection.elements.size()) return Error{"A native state object is missing."};
      const NativeElement& element = inspection.elements[number];
      // Elements that are neither leaves nor composite states, such as transitions, are passed
      // over.
      if (is_concrete(element.kind)) {
        frame.members.push_back(number);
      } else if (element.kind == "CompositeState") {
        if (!element.uid) return Error{"A composite state has no stable native identity."};
        auto child = owned_child(inspection, diagram, *element.uid);
        if (!child) return Error{child.error()};
        // Two composite states with the same uid find the same child. Testing here, before
        // entering, reports that case in its own words rather than as a cyclic or shared diagram.
        if (std::find(frame.claimed.begin(), frame.claimed.end(), child.value()) != frame.claimed.end())
          return Error{"A child diagram belongs to multiple composite states."};
        frame.claimed.push_back(child.value());
        // `frame` is not used past this point: entering may move the stack.
        const std::size_t here = frame.machine;
        if (auto failed = enter(inspection, child.value(), here, number, visited, groups, stack))
          return Error{*failed};
      }
      continue;
    }
    // The diagram is done: every child it lists must have been claimed, and it must hold states.
    std::vector<std::uint64_t> claimed = frame.claimed;
    // Claims arrive in element order, so they are sorted first. The diagram's own list is compared
    // as it stands and must therefore be ascending: claims 5, 3 match a list of 3, 5 but not one
    // of 5, 3.
    std::sort(claimed.begin(), claimed.end());
    if (claimed != diagram.child_diagrams)
      return Error{"The hierarchy contains a child without an owning composite state."};
    // Leaves of finished children are already included, so a diagram holding only composite states
    // passes.
    if (frame.members.empty()) return Error{"A composite diagram has no concrete HDL states."};
    // The group gets a copy because the same list is still needed for the parent. The list is then
    // moved out before the pop destroys the frame that owns it.
    groups[frame.group].members = frame.members;
    std::vector<std::uint64_t> members = std::move(frame.members);
    stack.pop_back();
    // An empty stack means the starting diagram has just finished, so its members are the leaves
    // of the whole hierarchy.
    if (stack.empty()) return members;
    std::vector<std::uint64_t>& outer = stack.back().members;
    outer.insert(outer.end(), members.begin(), members.end());
  }
}

namespace {

// The diagram the walk starts from: the selected one's topmost ancestor.
Result<std::size_t> root_of(const DocumentInspection& inspection, std::size_t selected) {
  // Builds the reverse of the child lists, then climbs from the selected diagram while a parent
  // exists. The selected position must be within the machine list. A diagram listed twice by one
  // parent counts as having two parents.
  const std::size_t count = inspection.machines.size();
  std::vector<std::vector<std::size_t>> parents(count);
  for (std::size_t m = 0; m < count; ++m)
    for (const std::uint64_t child : inspection.machines[m].child_diagrams)
      if (child < count) parents[child].push_back(m);
  std::vector<bool> visited(count, false);
  std::size_t current = selected;
  visited[current] = true;
  while (!parents[current].empty()) {
    if (parents[current].size() > 1) return Error{"The selected native diagram has multiple parents."};
    current = parents[current].front();
    // Without this test a ring of diagrams, each with one parent, would be climbed forever.
    if (visited[current]) return Error{"Native composite ancestry is cyclic."};
    visited[current] = true;
  }
  return current;
}

// Leaf names and identities must be unique across the whole hierarchy.
std::optional<std::string> check_members(const DocumentInspection& inspection,
                                         const std::vector<std::uint64_t>& members,
                                         hdl_engine::lexer::Language language) {
  // Sorting a copy brings equal element numbers together and leaves the caller's walk order
  // intact.
  std::vector<std::uint64_t> sorted = members;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return "A concrete state is shared between native groups.";
  constexpr std::string_view kAmbiguous = "Concrete state names or identities are ambiguous across the hierarchy.";
  // Names of plain ASCII compare by a folded key; the few others (escaped, extended or with
  // letters that fold otherwise) are compared with every name, so that no pair is missed.
  std::set<std::string_view> uids;
  // Holds plain names only, folded to lower case for VHDL: "Idle" and "IDLE" clash there but
  // remain distinct in other languages.
  std::set<std::string> keys;
  std::vector<std::string_view> names;
  std::vector<std::string_view> unusual;
  for (const std::uint64_t number : members) {
    const NativeElement& element = inspection.elements[number];
    if (!element.uid) return "A concrete native state has no identity.";
    if (!element.name || element.name->empty()) return "A concrete native state has no HDL name.";
    if (!uids.insert(*element.uid).second) return std::string(kAmbiguous);
    const std::string_view name = *element.name;
    // Reading the first character relies on the empty-name check above.
    const bool plain = name.front() != '\\' &&
                       std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A plain name meets the earlier unusual names here, while an unusual one is also compared
    // with the earlier plain names below. Each mixed pair is thus tested whichever of the two
    // comes first.
    for (const std::string_view other : unusual)
      if (hdl_engine::lexer::same_identifier(other, name, language)) return std::string(kAmbiguous);
    if (plain) {
      std::string key(name);
      if (language == hdl_engine::lexer::Language::vhdl)
        for (char& c : key)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!keys.insert(std::move(key)).second) return std::string(kAmbiguous);
    } else {
      for (const std::string_view other : names)
        if (hdl_engine::lexer::same_identifier(other, name, language)) return std::string(kAmbiguous);
      unusual.push_back(name);
    }
    // Filled for both sorts of name, so that a later unusual name can be compared with all those
    // before it.
    names.push_back(name);
  }
  return std::nullopt;
}

// Both ends are inclusive, so a view that spans the whole module counts as inside it.
bool within(const hdl_engine::source::Span& inner, const hdl_engine::source::Span& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

// The one state node of the view whose label is the name, or none when there are none or several.
const hdl_engine::model::ViewNode* only_state(const hdl_engine::model::Graphic& view, std::string_view name,
                                              hdl_engine::lexer::Language language) {
  // Null covers both no match and a second match, since neither identifies a node.
  const hdl_engine::model::ViewNode* found = nullptr;
  for (const auto& node : view.nodes) {
    if (node.kind != "state" || !hdl_engine::lexer::same_identifier(node.label, name, language)) continue;
    if (found) return nullptr;
    found = &node;
  }
  return found;
}

// The one complete state-machine view of the module whose states are exactly the leaves.
Result<const hdl_engine::model::Graphic*> source_machine(const DocumentInspection& inspection,
                                                         const layout::ModuleFacts& module,
                                                         hdl_engine::source::Span module_span,
                                                         const std::vector<std::uint64_t>& members) {
  // Leaf names are already known to be distinct, so equal counts plus exactly one node for each
  // leaf make a one-to-one match with no state left over. The result points into the module's
  // views and is valid only as long as they are.
  const hdl_engine::model::Graphic* found = nullptr;
  std::size_t count = 0;
  if (module.views)
    for (const auto& view : *module.views) {
      // Views without state-machine data are dropped here, which lets the binding read that data
      // later without a test.
      if (!view.complete || !view.fsm || !within(view.span, module_span)) continue;
      const auto states = std::count_if(view.nodes.begin(), view.nodes.end(),
                                        [](const auto& node) { return node.kind == "state"; });
      if (static_cast<std::size_t>(states) != members.size()) continue;
      const bool matches = std::all_of(members.begin(), members.end(), [&](std::uint64_t number) {
        return only_state(view, *inspection.elements[number].name, module.language) != nullptr;
      });
      if (!matches) continue;
      found = &view;
      ++count;
    }
  // Two fitting views are refused just like none, because the choice between them would be
  // arbitrary.
  if (count != 1) return Error{"The complete native leaf set does not identify one source-owned HDL state machine."};
  return found;
}

}  // namespace

Result<Binding> bind_loaded(const DocumentInspection& inspection, const layout::ModuleFacts& module,
                            hdl_engine::source::Span module_span, std::string_view machine_uid) {
  // The uid must occur exactly once among all diagrams, including those outside the hierarchy.
  std::optional<std::size_t> selected;
  std::size_t count = 0;
  for (std::size_t m = 0; m < inspection.machines.size(); ++m)
    if (inspection.machines[m].uid == machine_uid) {
      selected = m;
      ++count;
    }
  if (count != 1) return Error{"The selected native diagram is missing or ambiguous."};
  // Binding starts at the root whichever diagram was selected, so choosing a child or its ancestor
  // yields the same groups and states.
  auto root = root_of(inspection, *selected);
  if (!root) return Error{root.error()};

  std::vector<bool> visited;
  std::vector<Group> groups;
  auto members = walk(inspection, root.value(), std::nullopt, std::nullopt, visited, groups);
  if (!members) return Error{members.error()};
  // Must come before the source search, which dereferences the name of each leaf.
  if (auto failed = check_members(inspection, members.value(), module.language)) return Error{*failed};
  auto view = source_machine(inspection, module, module_span, members.value());
  if (!view) return Error{view.error()};
  const hdl_engine::model::Graphic& graphic = *view.value();

  Binding out;
  // Group members include descendants, so going through them would list a nested leaf once for
  // each ancestor. Going through each diagram's own elements and keeping the marked leaves gives
  // one entry per leaf, under the diagram that draws it.
  std::vector<bool> is_member(inspection.elements.size(), false);
  for (const std::uint64_t number : members.value()) is_member[number] = true;
  std::vector<std::string> node_of(inspection.elements.size());
  for (const Group& group : groups) {
    const NativeMachine& diagram = inspection.machines[group.machine];
    for (const std::uint64_t number : diagram.elements) {
      if (number >= is_member.size() || !is_member[number]) continue;
      const NativeElement& element = inspection.elements[number];
      // The search cannot fail: the chosen view has exactly one state node for each leaf.
      const auto node = std::find_if(graphic.nodes.begin(), graphic.nodes.end(), [&](const auto& n) {
        return n.kind == "state" && hdl_engine::lexer::same_identifier(n.label, *element.name, module.language);
      });
      node_of[number] = std::string(node->id.view());
      out.states.push_back(BoundState{number, *element.uid, *diagram.uid, node_of[number], node->span});
    }
  }
  // Parents are written by uid, so two diagrams of the hierarchy sharing one would make those
  // links ambiguous.
  std::vector<std::string_view> uids;
  for (const Group& group : groups) {
    const std::string& uid = *inspection.machines[group.machine].uid;
    if (std::find(uids.begin(), uids.end(), uid) != uids.end())
      return Error{"Native diagram identities are duplicated."};
    uids.push_back(uid);
  }
  // A separate pass, because a group's members may belong to diagrams that come later in the list;
  // their node ids are known only once the loop over states has finished.
  for (const Group& group : groups) {
    const NativeMachine& diagram = inspection.machines[group.machine];
    BoundGroup& bound = out.groups.emplace_back();
    bound.machine = group.machine;
    bound.machine_uid = *diagram.uid;
    if (group.parent) bound.parent_machine = inspection.machines[*group.parent].uid;
    bound.owner_element = group.owner;
    // A child diagram takes the name of its owning composite state. The root, which has no owner,
    // and children of unnamed owners take their container's name, which may itself be absent.
    if (group.owner && inspection.elements[*group.owner].name)
      bound.name = inspection.elements[*group.owner].name;
    else
      bound.name = diagram.containers.front().name;
    for (const std::uint64_t number : group.members) bound.members.push_back(node_of[number]);
  }
  out.selected_machine = std::string(machine_uid);
  out.root_machine = *inspection.machines[root.value()].uid;
  out.source_graphic = graphic.id;
  out.source_state = graphic.fsm->state;
  out.source_scope = module_span;
  return out;
}

// The source path is that of the matched file, whereas the design path is repeated from the
// request.
Result<HierarchyBinding> bind_loaded(const layout::Loaded& loaded) {
  auto binding = bind_loaded(loaded.inspection, layout::ModuleFacts::of(loaded.document), loaded.module_span,
                             loaded.request.machine_uid);
  if (!binding) return Error{binding.error()};
  return HierarchyBinding{loaded.match.path, loaded.request.design_path, std::move(binding).value()};
}

// The loaded data lives only for this call; the binding holds its own copies of the uids, names
// and ids.
Result<HierarchyBinding> bind(const HierarchyRequest& request) {
  // The binding depends on no placement: Designer's own units.
  const layout::Request load_request{request.path, request.library, request.design_path, request.machine_uid, 1.0,
                                     {0.0, 0.0}};
  auto loaded = layout::load(load_request);
  if (!loaded) return Error{loaded.error()};
  return bind_loaded(loaded.value());
}

namespace {

// An absent text is written as null, so the key is present in either case.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value texts(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const std::string& text : list) out.push(json::Value(text));
  return out;
}

}  // namespace

// Keys are set in alphabetical order, here and in the writers below. A root group has null for
// both its owner and its parent.
json::Value serialize_groups(const std::vector<BoundGroup>& groups) {
  json::Value out = json::Value::array();
  for (const BoundGroup& group : groups) {
    json::Value v = json::Value::object();
    v.set("machine_uid", json::Value(group.machine_uid));
    v.set("members", texts(group.members));
    v.set("name", optional_text(group.name));
    v.set("owner_element", group.owner_element ? json::Value(*group.owner_element) : json::Value(nullptr));
    v.set("parent_machine", optional_text(group.parent_machine));
    out.push(std::move(v));
  }
  return out;
}

// Each entry links the drawn leaf (element position and uid) to its source node (id and span).
json::Value serialize_states(const std::vector<BoundState>& states) {
  json::Value out = json::Value::array();
  for (const BoundState& state : states) {
    json::Value v = json::Value::object();
    v.set("element", json::Value(state.element));
    v.set("machine_uid", json::Value(state.machine_uid));
    v.set("native_uid", json::Value(state.native_uid));
    v.set("source_id", json::Value(state.source_id));
    v.set("source_span", state.source_span.to_value());
    out.push(std::move(v));
  }
  return out;
}

// The two paths are placed beside the binding, not inside it.
json::Value serialize_binding(const HierarchyBinding& result) {
  const Binding& b = result.binding;
  json::Value binding = json::Value::object();
  binding.set("groups", serialize_groups(b.groups));
  binding.set("root_machine", json::Value(b.root_machine));
  binding.set("selected_machine", json::Value(b.selected_machine));
  binding.set("source_graphic", json::Value(b.source_graphic));
  binding.set("source_scope", b.source_scope.to_value());
  binding.set("source_state", json::Value(b.source_state));
  binding.set("states", serialize_states(b.states));
  json::Value out = json::Value::object();
  out.set("binding", std::move(binding));
  out.set("design_path", json::Value(result.design_path));
  out.set("source_path", json::Value(result.source_path));
  return out;
}

// The groups come from the list passed in, not from the binding, so a caller may summarize a
// selection of them. Without a binding the list is ignored.
json::Value serialize_summary(const Binding* binding, const std::vector<BoundGroup>& groups) {
  if (!binding) return json::Value(nullptr);
  json::Value list = json::Value::array();
  for (const BoundGroup& group : groups) {
    json::Value v = json::Value::object();
    v.set("members", texts(group.members));
    v.set("name", optional_text(group.name));
    v.set("parent_machine", optional_text(group.parent_machine));
    list.push(std::move(v));
  }
  json::Value out = json::Value::object();
  out.set("groups", std::move(list));
  out.set("root_machine", json::Value(binding->root_machine));
  out.set("source_state", json::Value(binding->source_state));
  return out;
}

}  // namespace hdl_app::designer::hierarchy
