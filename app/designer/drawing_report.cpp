/*
 * Builds a structured report of a parsed drawing and converts it to a JSON value. inspect runs
 * several passes over the node array in ascending order, sharing the template marks, the
 * inheritance data and the unique ids computed up front. The lists of element nodes and of
 * diagrams stay ascending and in step with the reported elements and machines, so a position in
 * one serves as an index into the other. Once the elements are read, missing label sizes are
 * estimated, diagram membership is walked and cycles are marked, in an order where later steps use
 * the earlier results. The serializers at the end read the finished report and do not go back to
 * the drawing.
 */
#include "app/designer/drawing_report.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "app/files.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_app::designer {

namespace {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::json::Value;

// Records of these classes are reported as elements, or as templates when they lie under a
// default; other classes still appear in the record and field counts.
constexpr std::string_view element_classes[] = {
    "Link",          "State",          "Junction",       "WaitState",      "ExitPoint",
    "EntryPoint",    "Transition",     "SmClockPoint",   "SmResetPoint",   "SmEnablePoint",
    "CompositeState", "InterruptPoint", "SmRecoveryStatePoint",
};

bool is_element_class(std::string_view cls) {
  return std::find(std::begin(element_classes), std::end(element_classes), cls) != std::end(element_classes);
}

// Byte offsets into the drawing's text, the end being just past the last byte.
Span span_of(const NativeDocument& document, NodeIndex node) {
  return {document.node(node).start, document.node(node).end};
}

bool is_reference(const NativeDocument& document, NodeIndex node) {
  return document.kind(node) == NodeKind::atom && document.numeric_mark(node, '&').has_value();
}

// No field key holds white space, so this path never matches: effective attributes whose
// text map is not wanted.
constexpr std::string_view no_path[] = {" "};

// An element's class defaults, looked up once for all the paths read from it.
using Defaults = std::vector<NodeIndex>;

// Asks for the shape side alone by passing the path that matches nothing for the text side.
// `defaults` must be those of `element`.
attributes::AttributeMap shape_map(const NativeDocument& document, const Defaults& defaults, NodeIndex element,
                                   std::initializer_list<std::string_view> path) {
  return attributes::effective_from(document, defaults, element,
                                    std::span<const std::string_view>(path.begin(), path.size()), no_path)
      .shape;
}

// The counterpart of shape_map: the path goes to the text side and the shape side gets the one
// that matches nothing.
attributes::AttributeMap text_map(const NativeDocument& document, const Defaults& defaults, NodeIndex element,
                                  std::initializer_list<std::string_view> path) {
  return attributes::effective_from(document, defaults, element, no_path,
                                    std::span<const std::string_view>(path.begin(), path.size()))
      .text;
}

// Gives nothing when the node is absent, has no xt text, or the text is not four finite numbers.
std::optional<Bounds> xt_bounds(const NativeDocument& document, std::optional<NodeIndex> node) {
  if (!node) return std::nullopt;
  const auto text = document.field_string(*node, "xt");
  return text ? parse_bounds(*text) : std::nullopt;
}

// True for a rectangle with area: 0,0,10,5 passes, while 0,0,10,0 and a missing rectangle do not.
bool strictly_ordered(const std::optional<Bounds>& b) { return b && (*b)[0] < (*b)[2] && (*b)[1] < (*b)[3]; }

bool blank(const std::optional<std::string>& text) {
  return !text || hdl_engine::lexer::trim_white_space(*text).empty();
}

// A label's attribute maps: its container's own, its shape's, its text's and its divider's.
void read_label_attributes(const NativeDocument& document, const Defaults& defaults, NodeIndex element,
                           std::string_view container, std::string_view text, labels::NativeLabel& label) {
  label.properties = shape_map(document, defaults, element, {container});
  label.shape_attributes = shape_map(document, defaults, element, {container, "shape", "va"});
  label.text_attributes = text_map(document, defaults, element, {container, text});
  label.divider_attributes = shape_map(document, defaults, element, {container, "lineShape", "va"});
}

// Reads the label from the `tb` field, or gives nothing when that is absent or does not resolve. A
// label without a condition is still returned, without a text size of its own.
std::optional<labels::NativeLabel> transition_label(const NativeDocument& document, const Defaults& defaults,
                                                    NodeIndex element) {
  const auto tb = document.field_path(element, {"tb"});
  if (!tb) return std::nullopt;
  labels::NativeLabel label;
  const auto shape = document.field_path(*tb, {"shape"});
  if (shape) label.shape = document.class_name(*shape);
  const auto actions = document.field_path(*tb, {"actions"});
  const auto condition = document.field_path(*tb, {"condition"});
  // The condition's own rectangle is used when there is also a non-blank action text and the
  // rectangle has area; otherwise the rectangle of the surrounding shape stands for the label.
  if (const auto b = xt_bounds(document, condition); actions && !blank(document.label_text(*actions)) && strictly_ordered(b))
    label.bounds = b;
  else
    label.bounds = xt_bounds(document, shape);
  read_label_attributes(document, defaults, element, "tb", "condition", label);
  if (condition) label.text_em = attributes::text_baseline(document, *condition);
  return label;
}

// Gives nothing unless the container and the text node both resolve and the text holds more than
// white space. The source span covers the text node, not the container.
std::optional<labels::ActionLabel> action_label(const NativeDocument& document, const Defaults& defaults,
                                                NodeIndex element, const labels::LabelPlace& place) {
  const auto container = document.field_path(element, {place.container});
  if (!container) return std::nullopt;
  const auto text_node = document.field_path(*container, {place.text});
  if (!text_node) return std::nullopt;
  auto text = document.label_text(*text_node);
  if (blank(text)) return std::nullopt;
  labels::ActionLabel out;
  out.kind = std::string(place.kind);
  out.source_span = span_of(document, *text_node);
  out.text = std::move(*text);
  const auto shape = document.field_path(*container, {"shape"});
  // The text's own rectangle is preferred if it has area; failing that, the container's shape
  // supplies the bounds.
  if (const auto own = xt_bounds(document, text_node); strictly_ordered(own))
    out.label.bounds = own;
  else
    out.label.bounds = xt_bounds(document, shape);
  if (shape) out.label.shape = document.class_name(*shape);
  read_label_attributes(document, defaults, element, place.container, place.text, out.label);
  out.label.text_em = attributes::text_baseline(document, *text_node);
  return out;
}

// Where the action texts of a class are found: a transition has one under `tb`, the three state
// classes have up to three under `actionBlk`, other classes have none. The lists are static, so
// the returned reference stays valid.
const std::vector<labels::LabelPlace>& places_of(std::string_view cls) {
  static const std::vector<labels::LabelPlace> transition = {{"tb", "actions", "transition"}};
  static const std::vector<labels::LabelPlace> state = {
      {"actionBlk", "entryActions", "entry"}, {"actionBlk", "inActions", "state"}, {"actionBlk", "exitActions", "exit"}};
  static const std::vector<labels::LabelPlace> none;
  if (cls == "Transition") return transition;
  if (cls == "State" || cls == "WaitState" || cls == "CompositeState") return state;
  return none;
}

// Fills `e` in place: elements are large, and a drawing may hold hundreds of thousands.
void read_element(const NativeDocument& document, const attributes::Inheritance& inheritance, const UniqueIds& ids,
                  NodeIndex node, std::string cls, NativeElement& e) {
  e.source_span = span_of(document, node);
  const auto shape = document.field_path(node, {"shape"});
  // `va` is left unresolved here; field_color follows a reference when it looks up a colour in it.
  const auto va = shape ? document.field(*shape, "va") : std::nullopt;
  if (shape) e.shape = document.class_name(*shape);
  // Stays empty when the element has no id or shares its id with another record.
  e.reference = ids.of(node);
  e.uid = document.field_string(node, "uid");
  const auto name = document.field(node, "name");
  if (name) e.name = document.label_text(*name);
  e.bounds = xt_bounds(document, shape);
  // Children of `pts` that are not points are skipped one by one, unlike NativeDocument::points,
  // where a single bad child discards the whole list.
  if (shape)
    if (const auto pts = document.field(*shape, "pts"))
      if (const auto list = document.resolve(*pts))
        for (const NodeIndex child : document.children(*list))
          if (const auto p = document.point(child)) e.points.push_back(*p);
  e.fill = field_color(document, va, "fg");
  e.stroke = field_color(document, va, "lineColor");
  // Both ends are kept as object ids and not looked up, so they may name a record that does not
  // exist.
  if (const auto start = document.field(node, "start")) e.start = document.numeric_mark(*start, '&');
  if (const auto end = document.field(node, "end")) e.end = document.numeric_mark(*end, '&');
  if (const auto cond = document.field(node, "cond")) e.condition = document.label_text(*cond);
  e.properties = attributes::attribute_map(document, node);
  // Looked up once and passed on to the label readers, which ask for several paths of the same
  // element.
  const Defaults defaults = attributes::class_defaults(document, inheritance, node);
  static constexpr std::string_view shape_va[] = {"shape", "va"};
  static constexpr std::string_view name_path[] = {"name"};
  auto effective = attributes::effective_from(document, defaults, node, shape_va, name_path);
  e.shape_attributes = std::move(effective.shape);
  e.text_attributes = std::move(effective.text);
  if (name) e.text_em = attributes::text_baseline(document, *name);
  if (cls == "Transition") e.label = transition_label(document, defaults, node);
  for (const labels::LabelPlace& place : places_of(cls))
    if (auto label = action_label(document, defaults, node, place)) e.action_labels.push_back(std::move(*label));
  // The class is moved away last because the label code above still compares it.
  e.kind = std::move(cls);
}

// Fills the missing text sizes of labels from the baseline-to-size ratio of element names in
// the same font family, when every such name agrees on it.
void estimate_text_sizes(std::vector<NativeElement>& elements) {
  // The first ratio seen for a font family, and whether the later ones agreed with it.
  struct Ratio {
    double value;
    bool consistent;
  };
  std::map<std::string, Ratio> ratios;
  for (const NativeElement& e : elements) {
    // A name contributes when it has a baseline measure and its attributes give both a family and
    // a size.
    if (!e.text_em) continue;
    const auto font = labels::native_font(e.text_attributes);
    if (!font) continue;
    // A name with text_em 120 at font size 10 gives 12; a label of the same family at size 8
    // without a measure then gets 8 * 12 = 96.
    const double ratio = *e.text_em / font->second;
    const auto [found, inserted] = ratios.emplace(font->first, Ratio{ratio, true});
    // Differences up to a millionth of the larger ratio count as equal. One disagreement rules the
    // family out for good, since the flag is not set back.
    if (!inserted && std::fabs(found->second.value - ratio) > std::max(found->second.value, ratio) * 0.000001)
      found->second.consistent = false;
  }
  // A size read from the drawing is kept. Labels whose family is unknown or inconsistent stay
  // without one.
  auto fill = [&](labels::NativeLabel& label) {
    if (label.text_em) return;
    const auto font = labels::native_font(label.text_attributes);
    if (!font) return;
    const auto found = ratios.find(font->first);
    if (found != ratios.end() && found->second.consistent) label.text_em = font->second * found->second.value;
  };
  for (NativeElement& e : elements) {
    if (e.label) fill(*e.label);
    for (labels::ActionLabel& a : e.action_labels) fill(a.label);
  }
}

// Position of `node` in an ascending list, or none.
std::optional<std::size_t> position(const std::vector<NodeIndex>& sorted, NodeIndex node) {
  // A binary search, so `sorted` must be ascending. The result is used as an index into the list
  // built in step with it.
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), node);
  if (found == sorted.end() || *found != node) return std::nullopt;
  return static_cast<std::size_t>(found - sorted.begin());
}

// The fields under which a reference counts as containment and is followed; under other keys a
// reference is a mere link.
bool structural_key(std::string_view key) {
  return key == "children" || key == "topDiagram" || key == "childDiagram" || key == "optionalChildren";
}

// The members of every diagram, walked with an explicit stack so that deep drawings cannot
// exhaust the call stack.
void walk_machines(const NativeDocument& document, const std::vector<bool>& templates,
                   const std::vector<NodeIndex>& diagrams, const std::vector<NodeIndex>& element_nodes,
                   std::vector<machines::NativeMachine>& out) {
  // `follow` says whether a reference at this node may be followed. `leaving` marks an entry that
  // takes the node off the current path instead of visiting it.
  struct Entry {
    NodeIndex node;
    bool follow;
    bool leaving;
  };
  // Visited marks carry the diagram's number plus one, so they need no clearing between walks.
  std::vector<std::uint32_t> visited(document.size(), 0);
  // Nodes between the diagram and the current one. Each mark set is cleared by a leaving entry, so
  // the table is all false again when a walk ends.
  std::vector<bool> on_path(document.size(), false);
  std::vector<Entry> stack;
  for (std::size_t d = 0; d < diagrams.size(); ++d) {
    const NodeIndex diagram = diagrams[d];
    const auto stamp = static_cast<std::uint32_t>(d + 1);
    machines::NativeMachine& machine = out[d];
    std::set<std::uint64_t> unresolved;
    // The diagram is a record itself, so it needs no permission to be followed.
    stack.assign(1, Entry{diagram, false, false});
    while (!stack.empty()) {
      const Entry entry = stack.back();
      stack.pop_back();
      if (entry.leaving) {
        on_path[entry.node] = false;
        continue;
      }
      if (!entry.follow && is_reference(document, entry.node)) {
        // Not followed; listed only when it names no record or several.
        const std::uint64_t id = *document.numeric_mark(entry.node, '&');
        // Id 0 is not reported.
        if (id != 0 && document.records_with_id(id).size() != 1) unresolved.insert(id);
        continue;
      }
      const auto resolved = document.resolve(entry.node);
      if (!resolved) continue;
      const NodeIndex node = *resolved;
      // Leaves out template nodes, and with them what lies below.
      if (templates[node]) continue;
      // This test must come before the visited one: a node on the path has been visited too, and
      // the other order would drop the cycle unnoticed.
      if (on_path[node]) {
        machine.cyclic_structure = true;
        continue;
      }
      // A node reached twice by different routes is counted once and does not make the structure
      // cyclic.
      if (visited[node] == stamp) continue;
      visited[node] = stamp;
      // Another diagram is noted as a child and not entered, since its members are found by its
      // own walk. The visited mark set above keeps it from being listed twice.
      if (node != diagram) {
        if (const auto child = position(diagrams, node)) {
          machine.child_diagrams.push_back(*child);
          continue;
        }
      }
      if (const auto element = position(element_nodes, node)) machine.elements.push_back(*element);
      on_path[node] = true;
      // Pushed before the children and so popped after all of them, when the whole subtree is
      // done.
      stack.push_back(Entry{node, false, true});
      const NodeKind kind = document.kind(node);
      if (kind == NodeKind::record) {
        const auto fields = document.fields(node);
        // Pushed in reverse so that they are popped in document order. Each field decides by its
        // key whether its own reference may be followed.
        for (auto it = fields.rbegin(); it != fields.rend(); ++it)
          stack.push_back(Entry{it->second, structural_key(document.bytes(it->first)), false});
      } else if (kind == NodeKind::list) {
        const auto kids = document.children(node);
        // List items take over the list's permission, so references in a `children` list are
        // followed just like a direct one.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(Entry{*it, entry.follow, false});
      }
    }
    // Sorting restores ascending indices after a walk that may jump through references;
    // mark_cyclic_structure searches child_diagrams by bisection.
    std::sort(machine.elements.begin(), machine.elements.end());
    std::sort(machine.child_diagrams.begin(), machine.child_diagrams.end());
    machine.unresolved_members.assign(unresolved.begin(), unresolved.end());
  }
}

// Strongly connected components of the child-diagram graph, by two iterative depth-first
// passes; marks every machine on a cycle of diagrams.
void mark_cyclic_structure(std::vector<machines::NativeMachine>& machines) {
  // With 0 leading to 1, and 1 leading to 0 and 2, the first pass finishes 2, 1, 0. The second
  // starts at 0 and reaches 1 over the reversed edges, so these two form a component and are
  // marked; 2 is left alone in its own.
  const std::size_t n = machines.size();
  std::vector<std::vector<std::size_t>> reversed(n);
  for (std::size_t m = 0; m < n; ++m)
    for (const std::uint64_t child : machines[m].child_diagrams) reversed[child].push_back(m);
  // First pass: finishing order.
  std::vector<std::size_t> order;
  std::vector<bool> seen(n, false);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next edge
  for (std::size_t s = 0; s < n; ++s) {
    if (seen[s]) continue;
    seen[s] = true;
    stack.assign(1, {s, 0});
    while (!stack.empty()) {
      // These are references into the stack, and push_back may move its entries. The edge counter
      // is therefore advanced before the push, and neither name is used after it.
      auto& [node, next] = stack.back();
      const auto& edges = machines[node].child_diagrams;
      if (next < edges.size()) {
        const auto child = static_cast<std::size_t>(edges[next++]);
        if (!seen[child]) {
          seen[child] = true;
          stack.push_back({child, 0});
        }
      } else {
        // A node is finished once its last edge has been tried, which puts it behind every node
        // first reached through it.
        order.push_back(node);
        stack.pop_back();
      }
    }
  }
  // Second pass, on the reversed edges in reverse finishing order: each tree is a component.
  std::vector<std::size_t> component(n, n);
  std::vector<std::size_t> members;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (component[*it] != n) continue;
    members.clear();
    std::vector<std::size_t> todo{*it};
    component[*it] = *it;
    while (!todo.empty()) {
      const std::size_t node = todo.back();
      todo.pop_back();
      members.push_back(node);
      // Nodes already in a component are passed over; that keeps components found earlier from
      // being joined to this one.
      for (const std::size_t from : reversed[node])
        if (component[from] == n) {
          component[from] = *it;
          todo.push_back(from);
        }
    }
    for (const std::size_t m : members) {
      // A component of one is a cycle only if the machine lists itself as a child. Flags set by
      // walk_machines are left as they are.
      const auto& own = machines[m].child_diagrams;
      if (members.size() > 1 || std::binary_search(own.begin(), own.end(), static_cast<std::uint64_t>(m)))
        machines[m].cyclic_structure = true;
    }
  }
}

// The names under which field values are tallied. An atom is a reference when it reads as & and a
// number that fits 64 bits.
const char* value_kind(const NativeDocument& document, NodeIndex value) {
  switch (document.kind(value)) {
    case NodeKind::atom:
      return is_reference(document, value) ? "reference" : "atom";
    case NodeKind::quoted:
      return "text";
    case NodeKind::record:
      return "record";
    case NodeKind::list:
      return "list";
  }
  return "atom";
}

}  // namespace

// Turns the id map around, from record to id. Ids carried by several records are dropped, because
// such an id does not identify its record.
UniqueIds::UniqueIds(const NativeDocument& document) {
  for (const auto& [id, records] : document.ids())
    if (records.size() == 1) by_record_.emplace_back(records[0], id);
  std::sort(by_record_.begin(), by_record_.end());
}

std::optional<std::uint64_t> UniqueIds::of(NodeIndex record) const {
  // Paired with 0, the record sorts before or equal to its entry whatever the id, so the search
  // lands on that entry if there is one.
  const auto found = std::lower_bound(by_record_.begin(), by_record_.end(), std::make_pair(record, std::uint64_t{0}));
  if (found == by_record_.end() || found->first != record) return std::nullopt;
  return found->second;
}

namespace labels {

// Looks up the class defaults on each call. read_element has them at hand and calls action_label
// directly.
std::optional<ActionLabel> read_label(const NativeDocument& document, NodeIndex element,
                                      const attributes::Inheritance& inheritance, const LabelPlace& place) {
  return action_label(document, attributes::class_defaults(document, inheritance, element), element, place);
}

// Gives the family in lower case, so that spellings differing in ASCII case share one entry in
// estimate_text_sizes. Without both a family and a size there is no result.
std::optional<std::pair<std::string, double>> native_font(const attributes::AttributeMap& text) {
  const auto read = attributes::read_va_set(nullptr, &text);
  if (!read || !read.value().font_family || !read.value().font_size) return std::nullopt;
  std::string family = *read.value().font_family;
  for (char& c : family)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::make_pair(std::move(family), *read.value().font_size);
}

}  // namespace labels

namespace machines {

// The caller supplies the marks made by template_marks for the same document, since they are
// indexed by node.
bool is_state_diagram(const NativeDocument& document, const std::vector<bool>& templates, NodeIndex node) {
  return document.kind(node) == NodeKind::record && !templates[node] && document.class_name(node) == "StateDiagram";
}

// Describes a record that holds a diagram. `parents` must be the table of the same document.
MachineContainer read_container(const NativeDocument& document, NodeIndex record, const std::vector<NodeIndex>& parents,
                                const UniqueIds& ids) {
  MachineContainer c;
  c.kind = document.class_name(record).value_or("");
  c.reference = ids.of(record);
  c.uid = document.field_string(record, "uid");
  if (const auto name = document.field(record, "name")) c.name = document.label_text(*name);
  // Climbs from the parent to the root and stops at the nearest HdlText record, even if that one
  // has no uid. The record itself is not considered.
  for (NodeIndex p = parents[record]; p != no_node; p = parents[p]) {
    if (document.kind(p) == NodeKind::record && document.class_name(p) == "HdlText") {
      c.hdl_block_uid = document.field_string(p, "uid");
      break;
    }
  }
  c.properties = ports::sorted_fields(document, record);
  return c;
}

}  // namespace machines

// Nothing comes back unless the field holds exactly three readable channels; there is no default
// colour.
std::optional<Rgb> field_color(const NativeDocument& document, std::optional<NodeIndex> node, std::string_view name) {
  if (!node) return std::nullopt;
  const auto text = document.field_string(*node, name);
  if (!text) return std::nullopt;
  const auto channels = parse_channels(*text);
  if (!channels || channels.value().size() != 3) return std::nullopt;
  return Rgb{channels.value()[0], channels.value()[1], channels.value()[2]};
}

// One ascending pass is enough because a parent's index is below its children's: a mark set on a
// node is already there when the node's turn comes, and is handed down from it.
std::vector<bool> template_marks(const NativeDocument& document) {
  std::vector<bool> marks(document.size(), false);
  for (NodeIndex node = 0; node < document.size(); ++node) {
    if (marks[node]) {
      for (const NodeIndex child : document.children(node)) marks[child] = true;
    } else if (node == 0 || document.kind(node) == NodeKind::record) {
      for (const auto& [key, value] : document.fields(node)) {
        const std::string_view k = document.bytes(key);
        const NodeKind kind = document.kind(value);
        // Matches keys that begin with "default", the bare word included. A default given as a
        // reference is an atom here, so the record it names is not marked.
        if (k.size() >= 7 && k.substr(0, 7) == "default" && (kind == NodeKind::record || kind == NodeKind::list))
          marks[value] = true;
      }
    }
  }
  return marks;
}

// Fails when the header version or the model's class cannot be read. Other gaps in the drawing end
// up as empty values, counts or lists of unresolved ids in the report.
Result<DocumentInspection> inspect(const NativeDocument& document) {
  DocumentInspection out;
  // Node 0 is the root list, whose children are read as key and value pairs like the fields of a
  // record.
  const auto version = document.field_string(0, "DocumentHdrVersion");
  if (!version) return Error{"Missing Designer document header"};
  const auto model = document.field(0, "model");
  const auto model_type = model ? document.class_name(*model) : std::nullopt;
  if (!model_type) return Error{"Missing Designer document model"};
  out.format_version = *version;
  out.model_type = *model_type;

  const attributes::Inheritance inheritance(document);
  const std::vector<NodeIndex>& parents = inheritance.parents();
  const std::vector<bool> templates = template_marks(document);
  const UniqueIds ids(document);
  // Ids carried by more than one record. References to them do not resolve, though they are not
  // listed among the unresolved ones.
  for (const auto& [id, records] : document.ids())
    if (records.size() > 1) out.ambiguous_references.push_back(id);

  // Counted first, so that the lists are filled in place and never moved while they grow.
  std::size_t element_count = 0;
  std::size_t template_count = 0;
  for (NodeIndex node = 0; node < document.size(); ++node) {
    if (document.kind(node) != NodeKind::record) continue;
    const auto cls = document.class_name(node);
    // The test must match the one in the reading loop below, or the reserved sizes would not fit
    // what is appended.
    if (cls && is_element_class(*cls)) ++(templates[node] ? template_count : element_count);
  }
  out.elements.reserve(element_count);
  out.templates.reserve(template_count);

  // A set, so each id is reported once and in ascending order however often it is used.
  std::set<std::uint64_t> referenced;
  std::vector<NodeIndex> element_nodes;
  element_nodes.reserve(element_count);
  std::vector<NodeIndex> diagrams;
  for (NodeIndex node = 0; node < document.size(); ++node) {
    const NodeKind kind = document.kind(node);
    // Escapes only turn ASCII into ASCII and always leave one byte, so the text is valid UTF-8
    // exactly when its raw bytes are: no need to unescape every text of the drawing.
    if (kind == NodeKind::quoted && !is_utf8(document.bytes(node))) ++out.legacy_text_count;
    if (kind == NodeKind::atom) {
      if (const auto id = document.numeric_mark(node, '&')) referenced.insert(*id);
    }
    if (kind != NodeKind::record) continue;
    auto cls = document.class_name(node);
    if (!cls) continue;
    // Counts templates as well as instances.
    ++out.record_counts[*cls];
    if (!templates[node] && *cls == "StateDiagram") diagrams.push_back(node);
    if (!is_element_class(*cls)) continue;
    // Added in step with out.elements, so a position here is the element's index there. Template
    // elements are in neither list.
    if (!templates[node]) element_nodes.push_back(node);
    auto& list = templates[node] ? out.templates : out.elements;
    read_element(document, inheritance, ids, node, std::move(*cls), list.emplace_back());
  }
  // Has to wait until every element is read, as the ratios come from all their names. Templates
  // neither contribute nor get filled.
  estimate_text_sizes(out.elements);

  // One machine for each diagram, in the same order, so a position in `diagrams` is a machine's
  // index.
  out.machines.resize(diagrams.size());
  for (std::size_t d = 0; d < diagrams.size(); ++d) {
    out.machines[d].uid = document.field_string(diagrams[d], "uid");
    out.machines[d].source_span = span_of(document, diagrams[d]);
  }
  if (!diagrams.empty()) {
    for (NodeIndex node = 0; node < document.size(); ++node) {
      if (document.kind(node) != NodeKind::record || templates[node]) continue;
      // topDiagram takes precedence; childDiagram is looked at when the record has no such field.
      auto value = document.field(node, "topDiagram");
      if (!value) value = document.field(node, "childDiagram");
      if (!value) continue;
      const auto target = document.resolve(*value);
      if (!target) continue;
      // Targets that are not state diagrams, or are templates, are not in the list and give no
      // container.
      if (const auto d = position(diagrams, *target))
        out.machines[*d].containers.push_back(machines::read_container(document, node, parents, ids));
    }
    // The walk fills child_diagrams, which the cycle search then uses as its edges.
    walk_machines(document, templates, diagrams, element_nodes, out.machines);
    mark_cyclic_structure(out.machines);
  }

  // Covers references anywhere in the drawing, those in templates included. An id with several
  // records is left to ambiguous_references, and 0 is ignored.
  for (const std::uint64_t id : referenced)
    if (id != 0 && document.records_with_id(id).empty()) out.unresolved_references.push_back(id);

  // Field statistics, gathered under reused name buffers and sorted once at the end.
  std::unordered_map<std::string, FieldStats> stats;
  std::string name;
  for (NodeIndex node = 0; node < document.size(); ++node) {
    std::optional<std::string> cls;
    // The root has no class of its own, so its fields are counted under "Document".
    if (node == 0) {
      cls = "Document";
    } else if (document.kind(node) == NodeKind::record) {
      cls = document.class_name(node);
    }
    if (!cls) continue;
    const bool in_template = templates[node];
    for (const auto& [key, value] : document.fields(node)) {
      const auto key_text = document.string_value(key);
      if (!key_text) continue;
      // Statistics are kept per class and field, for example under "State.name".
      name.assign(*cls).append(".").append(*key_text);
      FieldStats& entry = stats[name];
      // A field counts as a template's when its owner lies inside a default, whatever the value
      // is.
      ++(in_template ? entry.templates : entry.instances);
      ++entry.value_kinds[value_kind(document, value)];
      // For attribute sets the values are tallied too, so the report shows which ones occur and
      // how often.
      if (*cls == "VaSet")
        if (const auto text = document.string_value(value)) ++entry.attribute_values[*text];
    }
  }
  // The hash map serves the counting; moving its entries into the ordered map gives the report a
  // stable order.
  for (auto& [key, entry] : stats) out.field_counts.emplace(key, std::move(entry));

  // Gathered once for the whole document and handed to each port read.
  const ports::WireEndpoints endpoints = ports::wire_endpoints(document);
  for (NodeIndex node = 0; node < document.size(); ++node)
    if (auto port = ports::read_port(document, node, inheritance, templates, endpoints))
      out.ports.push_back(std::move(*port));
  // One cache serves the whole loop, so it has to be created outside it.
  shapes::SymbolCache symbol_cache(document);
  for (NodeIndex node = 0; node < document.size(); ++node)
    if (auto symbol = shapes::read_symbol(document, inheritance, templates, node, symbol_cache))
      out.symbols.push_back(std::move(*symbol));

  out.byte_count = document.text().size();
  out.node_count = document.size();
  return Result<DocumentInspection>(std::move(out));
}

// Chains reading, parsing and inspecting, and passes on the message of whichever step fails first.
Result<DocumentInspection> inspect_file(const std::string& path) {
  auto bytes = read_bounded(path, max_document_bytes + 1);
  if (!bytes) return Error{bytes.error()};
  auto document = NativeDocument::parse(std::move(bytes).value());
  if (!document) return Error{document.error()};
  return inspect(document.value());
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// In these three a missing value becomes an empty Value, so callers can set the key whether or not
// the drawing had the field.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }
Value optional_number(const std::optional<std::uint64_t>& n) { return n ? Value(*n) : Value(); }
Value optional_double(const std::optional<double>& n) { return n ? Value(*n) : Value(); }

// Values stay text, as they are in the map, even where they look like numbers.
Value map_value(const attributes::AttributeMap& map) {
  Value out = Value::object();
  for (const auto& [key, value] : map) out.set(key, Value(value));
  return out;
}

// Each item as written by its own Value constructor, so that integers stay integers.
template <class List>
Value array_value(const List& list) {
  Value out = Value::array();
  for (const auto& item : list) out.push(Value(item));
  return out;
}

// An absent list becomes an empty Value, which sets it apart from a list with no items.
template <class List>
Value optional_array(const std::optional<List>& list) {
  return list ? array_value(*list) : Value();
}

Value texts(const std::vector<std::string>& list) { return array_value(list); }

// Written as an array of two, first then second, without keys.
template <class T>
Value pair_value(const std::pair<T, T>& p) {
  Value out = Value::array();
  out.push(Value(p.first));
  out.push(Value(p.second));
  return out;
}

Value point_value(const Point& p) { return pair_value(p); }

Value points_value(const std::vector<Point>& points) {
  Value out = Value::array();
  for (const Point& p : points) out.push(point_value(p));
  return out;
}

Value direction_value(const std::optional<ports::Direction>& d) { return d ? pair_value(*d) : Value(); }

// Keys are set in alphabetical order, as in the other object writers here; a new key should go in
// its place.
Value decoration_value(const ports::PortDecoration& d) {
  Value out = Value::object();
  out.set("attributes", map_value(d.attributes));
  out.set("bounds", serialize_bounds(d.bounds));
  out.set("kind", Value(d.kind));
  out.set("points", points_value(d.points));
  out.set("properties", map_value(d.properties));
  out.set("source_span", serialize_source_span(d.source_span));
  return out;
}

// Absent facts about a port are written as empty values next to its two lists of issues, so the
// set of keys is the same for every port.
Value port_value(const ports::NativePort& p) {
  Value out = Value::object();
  out.set("active_low", Value(p.active_low));
  out.set("attachment", p.attachment ? point_value(*p.attachment) : Value());
  out.set("attachment_source", optional_text(p.attachment_source));
  out.set("bounds", serialize_bounds(p.bounds));
  out.set("clocked", Value(p.clocked));
  Value decorations = Value::array();
  for (const auto& d : p.decorations) decorations.push(decoration_value(d));
  out.set("decorations", std::move(decorations));
  out.set("issues", texts(p.issues));
  out.set("kind", Value(p.kind));
  out.set("name", optional_text(p.name));
  out.set("native_mode", optional_text(p.native_mode));
  out.set("normal", direction_value(p.normal));
  out.set("owner_kind", optional_text(p.owner_kind));
  out.set("owner_span", p.owner_span ? serialize_source_span(*p.owner_span) : Value());
  out.set("owner_uid", optional_text(p.owner_uid));
  out.set("placement_issues", texts(p.placement_issues));
  out.set("properties", map_value(p.properties));
  out.set("shape", optional_text(p.shape));
  out.set("shape_attributes", map_value(p.shape_attributes));
  out.set("shape_properties", map_value(p.shape_properties));
  out.set("source_span", serialize_source_span(p.source_span));
  out.set("template", Value(p.template_port));
  out.set("text_attributes", map_value(p.text_attributes));
  out.set("type_bounds", optional_text(p.type_bounds));
  out.set("type_text", optional_text(p.type_text));
  out.set("uid", optional_text(p.uid));
  return out;
}

// The presentation writes itself through to_value; it is empty when the symbol has none.
Value symbol_value(const shapes::NativeSymbol& s) {
  Value out = Value::object();
  out.set("bounds", serialize_bounds(s.bounds));
  out.set("hdl", optional_text(s.hdl));
  out.set("kind", Value(s.kind));
  out.set("name", Value(s.name));
  out.set("presentation", s.presentation ? s.presentation->to_value() : Value());
  out.set("source_span", serialize_source_span(s.source_span));
  out.set("template", Value(s.template_symbol));
  out.set("uid", optional_text(s.uid));
  out.set("unavailable", optional_text(s.unavailable));
  return out;
}

// The kind is plain text here because read_container puts an empty string where the record has no
// class.
Value container_value(const machines::MachineContainer& c) {
  Value out = Value::object();
  out.set("hdl_block_uid", optional_text(c.hdl_block_uid));
  out.set("kind", Value(c.kind));
  out.set("name", optional_text(c.name));
  out.set("properties", map_value(c.properties));
  out.set("reference", optional_number(c.reference));
  out.set("uid", optional_text(c.uid));
  return out;
}

}  // namespace

// Becomes an array holding the start offset and the offset just past the end.
Value serialize_source_span(const Span& span) { return array_value(span); }

// Four numbers in the order left, top, right, bottom, or an empty Value without bounds.
Value serialize_bounds(const std::optional<Bounds>& bounds) { return optional_array(bounds); }

Value serialize_counts(const Counts& counts) {
  Value out = Value::object();
  for (const auto& [key, n] : counts) out.set(key, Value(n));
  return out;
}

// The map is ordered, so entries come out sorted by their combined class and field name.
Value serialize_field_counts(const std::map<std::string, FieldStats>& counts) {
  Value out = Value::object();
  for (const auto& [key, stats] : counts) {
    Value entry = Value::object();
    entry.set("attribute_values", serialize_counts(stats.attribute_values));
    entry.set("instances", Value(stats.instances));
    entry.set("templates", Value(stats.templates));
    entry.set("value_kinds", serialize_counts(stats.value_kinds));
    out.set(key, std::move(entry));
  }
  return out;
}

Value serialize_color(const std::optional<Rgb>& color) { return optional_array(color); }

// Writes into an object supplied by the caller, so the same fields can stand on their own or
// beside others.
void serialize_label_fields(Value& object, const labels::NativeLabel& label) {
  object.set("bounds", serialize_bounds(label.bounds));
  object.set("divider_attributes", map_value(label.divider_attributes));
  object.set("leader_attributes", map_value(label.leader_attributes));
  object.set("properties", map_value(label.properties));
  object.set("shape", optional_text(label.shape));
  object.set("shape_attributes", map_value(label.shape_attributes));
  object.set("text_attributes", map_value(label.text_attributes));
  object.set("text_em", optional_double(label.text_em));
}

// Takes a pointer so that an absent label can be passed as null; it then gives an empty Value.
Value serialize_label(const labels::NativeLabel* label) {
  if (!label) return Value();
  Value out = Value::object();
  serialize_label_fields(out, *label);
  return out;
}

// The label is nested under its own key, since its bounds and attributes describe the box while
// kind, text and span describe the action.
Value serialize_action_labels(const std::vector<labels::ActionLabel>& list) {
  Value out = Value::array();
  for (const labels::ActionLabel& a : list) {
    Value entry = Value::object();
    entry.set("kind", Value(a.kind));
    entry.set("label", serialize_label(&a.label));
    entry.set("source_span", serialize_source_span(a.source_span));
    entry.set("text", Value(a.text));
    out.push(std::move(entry));
  }
  return out;
}

// Serves positions in the report's own lists as well as object ids; the key it is stored under
// tells which.
Value serialize_indices(const std::vector<std::uint64_t>& indices) { return array_value(indices); }

// Used for elements and templates alike. `start`, `end` and `reference` are object ids, not
// positions in this array.
Value serialize_elements(const std::vector<NativeElement>& elements) {
  Value out = Value::array();
  for (const NativeElement& e : elements) {
    Value v = Value::object();
    // The one key that is left out when there is nothing to write; the others are present for
    // every element.
    if (!e.action_labels.empty()) v.set("action_labels", serialize_action_labels(e.action_labels));
    v.set("bounds", serialize_bounds(e.bounds));
    v.set("condition", optional_text(e.condition));
    v.set("end", optional_number(e.end));
    v.set("fill", serialize_color(e.fill));
    v.set("kind", Value(e.kind));
    v.set("label", serialize_label(e.label ? &*e.label : nullptr));
    v.set("name", optional_text(e.name));
    v.set("points", points_value(e.points));
    v.set("properties", map_value(e.properties));
    v.set("reference", optional_number(e.reference));
    v.set("shape", optional_text(e.shape));
    v.set("shape_attributes", map_value(e.shape_attributes));
    v.set("source_span", serialize_source_span(e.source_span));
    v.set("start", optional_number(e.start));
    v.set("stroke", serialize_color(e.stroke));
    v.set("text_attributes", map_value(e.text_attributes));
    v.set("text_em", optional_double(e.text_em));
    v.set("uid", optional_text(e.uid));
    out.push(std::move(v));
  }
  return out;
}

// child_diagrams are positions in this array and elements are positions in the report's element
// array, so neither array may be reordered or filtered when written. unresolved_members are object
// ids.
Value serialize_machines(const std::vector<machines::NativeMachine>& list) {
  Value out = Value::array();
  for (const machines::NativeMachine& m : list) {
    Value v = Value::object();
    v.set("child_diagrams", serialize_indices(m.child_diagrams));
    Value containers = Value::array();
    for (const auto& c : m.containers) containers.push(container_value(c));
    v.set("containers", std::move(containers));
    v.set("cyclic_structure", Value(m.cyclic_structure));
    v.set("elements", serialize_indices(m.elements));
    v.set("source_span", serialize_source_span(m.source_span));
    v.set("uid", optional_text(m.uid));
    v.set("unresolved_members", serialize_indices(m.unresolved_members));
    out.push(std::move(v));
  }
  return out;
}

Value serialize_ports(const std::vector<ports::NativePort>& list) {
  Value out = Value::array();
  for (const auto& p : list) out.push(port_value(p));
  return out;
}

Value serialize_symbols(const std::vector<shapes::NativeSymbol>& list) {
  Value out = Value::array();
  for (const auto& s : list) out.push(symbol_value(s));
  return out;
}

// Joins the parts into one object. coordinate_system and hdl_binding are fixed texts, the same for
// every drawing; the rest comes from the inspection.
Value serialize_inspection(const DocumentInspection& i) {
  Value out = Value::object();
  out.set("ambiguous_references", serialize_indices(i.ambiguous_references));
  out.set("byte_count", Value(i.byte_count));
  out.set("coordinate_system", Value("designer-native"));
  out.set("elements", serialize_elements(i.elements));
  out.set("field_counts", serialize_field_counts(i.field_counts));
  out.set("format_version", Value(i.format_version));
  out.set("hdl_binding", Value("not-converted"));
  out.set("legacy_text_count", Value(i.legacy_text_count));
  out.set("machines", serialize_machines(i.machines));
  out.set("model_type", Value(i.model_type));
  out.set("node_count", Value(i.node_count));
  out.set("ports", serialize_ports(i.ports));
  out.set("record_counts", serialize_counts(i.record_counts));
  out.set("symbols", serialize_symbols(i.symbols));
  out.set("templates", serialize_elements(i.templates));
  out.set("unresolved_references", serialize_indices(i.unresolved_references));
  return out;
}

}  // namespace hdl_app::designer
