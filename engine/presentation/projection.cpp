// Projection: each record to the one object it surrounds or names, with its appearance checked.
#include "engine/presentation/projection.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include "engine/lexer/names.hpp"
#include "engine/presentation/symbol.hpp"

namespace hdl_engine::presentation {
namespace {

// This message is placed on the object's span, while the next two are placed on the span of the
// record itself.
constexpr std::string_view kSeveral = "Several diagram metadata records surround the same HDL object.";
constexpr std::string_view kInvalid = "Diagram metadata contains an invalid position, size or color.";
constexpr std::string_view kUnused =
    "Diagram metadata no longer matches a single HDL object. Its layout was not reassigned.";

// Gives null alike for a value that is no object, a missing key and a member that is no string.
// The pointer leads into the value and lasts no longer than it.
const std::string* string_member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const json::Value* member = value.find(key);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

// Orders by start and then by end, so 10-20 comes before 10-30, and both come before 12-15.
bool span_before(source::Span a, source::Span b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// The annotations by target span, so that each object finds its records by bisection.
class ByTarget {
 public:
  // Only positions are sorted, because visitors need the index of an annotation and the
  // annotations themselves are not to be moved. Targets 5-9, 1-3, 5-9 give the order 1, 0, 2. The
  // annotations are viewed, not copied, so they have to outlive this object.
  explicit ByTarget(std::span<const Annotation> annotations) : annotations_(annotations) {
    order_.resize(annotations.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    // Stability is what keeps annotations with equal targets in annotation order, as at()
    // promises.
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return span_before(annotations_[a].target, annotations_[b].target);
    });
  }
  // Positions of the annotations whose target is exactly the span, in annotation order.
  template <class Visit>
  void at(source::Span span, Visit visit) const {
    // Finds the first target not ordered before the span; equal targets lie next to each other
    // from there. A record whose target merely encloses or overlaps the span is not visited.
    auto it = std::lower_bound(order_.begin(), order_.end(), span,
                               [&](std::uint32_t i, source::Span s) {
                                 return span_before(annotations_[i].target, s);
                               });
    for (; it != order_.end() && annotations_[*it].target == span; ++it) visit(*it);
  }
  // Looks at the span alone. A true result means that a record may apply; whether its kind fits is
  // for matches() to decide.
  bool any_at(source::Span span) const {
    bool any = false;
    at(span, [&](std::uint32_t) { any = true; });
    return any;
  }

 private:
  std::span<const Annotation> annotations_;
  std::vector<std::uint32_t> order_;
};

// The category rules: which appearance fields fit the object.
bool fits(const Presentation& p, const model::Graphic& view, std::string_view node_kind) {
  // Fields not named in these tests, such as position, fill or font, fit every object. As an
  // example, contacts are accepted on a block in a structure view but not on the same block in an
  // fsm view, while a shape is accepted in both.
  const std::string_view kind_category = category(node_kind);
  const bool structure = view.kind == "structure";
  const bool shaped = kind_category == "block" || kind_category == "region";
  if (p.annotation_layouts && node_kind != "fsm-view") return false;
  // Since "signal" is what category() gives for any kind it does not know, such nodes may carry a
  // net style in a structure view.
  if (p.net_style && !(structure && kind_category == "signal")) return false;
  // Routes depend on the kind of view alone, not on the node.
  if (p.routes && view.kind == "fsm") return false;
  if ((p.pin_marks || p.contacts) && !(structure && shaped)) return false;
  if (p.shape && !shaped) return false;
  if (p.label && node_kind != "transition") return false;
  return true;
}

// Used in one pass: construct, call view() for each graphic, then finish() once. The set of used
// records grows across all views, so a record is reported as unmatched only if none of them took
// it. The metadata is held by reference and must outlive the projector, while its diagnostics are
// copied and added to.
class Projector {
 public:
  Projector(const Metadata& metadata, ProjectionTrace* trace)
      : metadata_(metadata), by_target_(metadata.annotations), trace_(trace),
        diagnostics_(metadata.diagnostics) {}

  // Handles the view's module records, its nodes, then for an fsm view its transitions, and last
  // the machine itself. The view index is only needed to tell the trace where a change was made.
  void view(model::Graphic& view, std::uint32_t view_index) {
    modules(view);
    // Without records a node changes only when it has an id to lose.
    const bool records = !metadata_.annotations.empty();
    for (std::size_t i = 0; i < view.nodes.size(); ++i) {
      model::ViewNode& node = view.nodes[i];
      if (!records && !node.metadata_id) continue;
      Saved saved;
      // The old state is requested only when there is a trace. apply() fills it just before its
      // first write, so a node it leaves alone costs no copy.
      apply(node, view, trace_ ? &saved : nullptr);
      if (saved.captured)
        saved.keep_if_changed(node, trace_, view_index, static_cast<std::uint32_t>(i),
                              ProjectionTrace::Saved::Place::node);
    }
    if (view.kind == "fsm") {
      for (std::size_t i = 0; i < view.edges.size(); ++i) {
        model::Edge& edge = view.edges[i];
        // A transition node has no metadata id: without a record at its span nothing changes.
        if (!by_target_.any_at(edge.span)) continue;
        // Edges are no ViewNode, so a temporary one goes through the same rules. Only its
        // presentation is carried back; the id it picks up is dropped with it.
        model::ViewNode node = transition_node(edge);
        apply(node, view);
        if (node.presentation == edge.presentation) continue;
        // The old presentation is moved into the trace first, because the assignment below
        // overwrites it.
        if (trace_)
          trace_->save({view_index, static_cast<std::uint32_t>(i),
                        ProjectionTrace::Saved::Place::edge, {}, {}, {},
                        std::move(edge.presentation)});
        edge.presentation = std::move(node.presentation);
      }
    }
    // Without a record or an id the machine's node stays as it is.
    if (view.fsm && !view.fsm->metadata_id && !by_target_.any_at(view.span)) return;
    // Empty for a view that is not an fsm or has no fsm context, so the context can be used freely
    // inside.
    if (auto machine = fsm_view_node(view)) {
      apply(*machine, view);
      model::FsmContext& context = *view.fsm;
      if (machine->metadata_id == context.metadata_id &&
          machine->presentation == context.presentation)
        return;
      // The index is 0 because a view has one machine and restore() does not read the index for
      // it. The name fields stay empty, as an fsm context is given none here.
      if (trace_)
        trace_->save({view_index, 0, ProjectionTrace::Saved::Place::machine,
                      std::move(context.metadata_id), {}, {}, std::move(context.presentation)});
      context.metadata_id = std::move(machine->metadata_id);
      context.presentation = std::move(machine->presentation);
    }
  }

  // Belongs after the last view, and only once, since it moves the diagnostics out. Records that
  // shared one object were not marked as used, so each of them is reported here in addition to the
  // message on the object. A record with an invalid appearance was marked, and is not reported
  // again.
  std::vector<model::Diagnostic> finish() {
    for (const Annotation& annotation : metadata_.annotations)
      if (!used_.count(annotation.span.start)) warning(diagnostics_, annotation.span, kUnused);
    return std::move(diagnostics_);
  }

 private:
  // The fields projection writes, as they were before.
  struct Saved {
    // Has to run before the node is changed, or the comparison in keep_if_changed would find
    // nothing to save.
    void capture(const model::ViewNode& node) {
      captured = true;
      metadata_id = node.metadata_id;
      display_name = node.display_name;
      name_source = node.name_source;
      presentation = node.presentation;
    }
    void keep_if_changed(const model::ViewNode& node, ProjectionTrace* trace, std::uint32_t view,
                         std::uint32_t index, ProjectionTrace::Saved::Place place) {
      // Projecting the same records again often gives equal values; such nodes leave no entry in
      // the trace. The saved values are moved out, so this works once per capture.
      if (!trace || (node.metadata_id == metadata_id && node.display_name == display_name &&
                     node.name_source == name_source && node.presentation == presentation))
        return;
      trace->save({view, index, place, std::move(metadata_id), std::move(display_name),
                   std::move(name_source), std::move(presentation)});
    }
    bool captured = false;
    std::optional<std::string> metadata_id;
    std::optional<std::string> display_name;
    std::optional<std::string> name_source;
    model::Boxed<Presentation> presentation;
  };

  // A module record counts as used when its unit has a symbol or the record holds bundles.
  void modules(const model::Graphic& view) {
    // This is the only place that marks module records as used: category() does not return
    // "module" for any node, so matches() turns them down.
    by_target_.at(view.span, [&](std::uint32_t i) {
      const Annotation& annotation = metadata_.annotations[i];
      const auto kind = annotation.target_kind();
      if (!kind || *kind != "module") return;
      if (module_symbol(metadata_, view.span) || annotation.record.find("bundles"))
        used_.insert(annotation.span.start);
    });
  }

  // What the node's records make of it; `saved`, when given, takes what it was before any
  // change (most nodes have no record and are not touched at all).
  void apply(model::ViewNode& node, const model::Graphic& view, Saved* saved = nullptr) {
    const Annotation* match = nullptr;
    bool several = false;
    // The span lookup may bring up records of another kind, which matches() filters out. When
    // several remain, it does not matter which one is kept, as none of them is applied.
    by_target_.at(node.span, [&](std::uint32_t i) {
      const Annotation& annotation = metadata_.annotations[i];
      if (!matches(annotation, node)) return;
      if (match) several = true;
      match = &annotation;
    });
    // Returning before the capture tells the caller that the node was not touched.
    if (!match && !node.metadata_id) return;
    if (saved) saved->capture(node);
    // The id is cleared first, so a node whose record has gone or is ambiguous ends up without
    // one.
    node.metadata_id.reset();
    if (!match) return;
    if (several) {
      warning(diagnostics_, node.span, kSeveral);
      return;
    }
    const json::Value& record = match->record;
    if (const std::string* id = string_member(record, "id")) node.metadata_id = *id;
    // Only nodes of kind "region" take a name, not the instances and expressions that share their
    // category. A blank name is ignored; any other is stored untrimmed, with "user" as its source
    // when the record gives none.
    if (node.kind == "region") {
      const std::string* name = string_member(record, "name");
      if (name && !lexer::trim_white_space(*name).empty()) {
        node.display_name = *name;
        const std::string* source = string_member(record, "name_source");
        node.name_source = source ? *source : std::string("user");
      }
    }
    // Marked before the views are looked at: the record has found its object, even if it holds
    // nothing for this view or an entry that is refused below.
    used_.insert(match->span.start);
    const json::Value* views = record.find("views");
    if (!views || !views->is_object()) return;
    // The entry for this particular view wins over the general one for its kind. A machine whose
    // state is "st" looks for "fsm:st" first and then for "fsm".
    const json::Value* entry = views->find(view_key(view));
    if (!entry) entry = views->find(view.kind);
    if (!entry) return;
    auto read = Presentation::from_value(*entry);
    // The order matters, as the value may only be used after a successful read. validate() returns
    // a message on failure, so a result that is present means refusal; its text is replaced by the
    // general one.
    if (!read.ok() || read.value().validate() || !fits(read.value(), view, node.kind)) {
      warning(diagnostics_, match->span, kInvalid);
      return;
    }
    // Reached only when every check has passed, so a refused entry leaves the node's presentation
    // as it was.
    node.presentation = std::move(read).value();
  }

  const Metadata& metadata_;
  ByTarget by_target_;
  ProjectionTrace* trace_;
  std::vector<model::Diagnostic> diagnostics_;
  // Holds the start offsets of the records' own spans, not of their targets.
  std::unordered_set<std::uint64_t> used_;
};

// Bytes of the line break starting at `at`, or ending at `at`.
std::uint64_t break_after(std::string_view text, std::uint64_t at) {
  // The pair is tested before the single characters so that CR LF counts as one break. In "a\r\nb"
  // position 1 gives 2 and position 2 gives 1; a position at or past the end gives 0.
  if (at >= text.size()) return 0;
  if (text.substr(at, 2) == "\r\n") return 2;
  return text[at] == '\r' || text[at] == '\n' ? 1 : 0;
}

std::uint64_t break_before(std::string_view text, std::uint64_t at) {
  // Looks backwards, so the end of the text is a valid position here and 0 is not. In "a\r\nb"
  // position 3 gives 2.
  if (at == 0 || at > text.size()) return 0;
  if (at >= 2 && text.substr(at - 2, 2) == "\r\n") return 2;
  return text[at - 1] == '\r' || text[at - 1] == '\n' ? 1 : 0;
}

}  // namespace

// Several node kinds share a category, and a kind not listed counts as a signal. Records store the
// category as their target, so changing a result here would part existing records from their
// objects.
std::string_view category(std::string_view kind) {
  if (kind == "block") return "block";
  if (kind == "state") return "state";
  if (kind == "region" || kind == "instance" || kind == "expression") return "region";
  if (kind == "fsm-view") return "fsm";
  if (kind == "transition") return "transition";
  return "signal";
}

// The block is tested first, so a view that has one gets a "structure:" key whatever else it
// holds. A block with id "b7" gives "structure:b7"; a view with neither block nor fsm is known by
// its kind alone.
std::string view_key(const model::Graphic& view) {
  if (view.block) return "structure:" + view.block->id;
  if (!view.fsm) return view.kind;
  return "fsm:" + view.fsm->state;
}

// Span and category settle the match for every kind except blocks, which must also agree by id.
bool matches(const Annotation& annotation, const model::ViewNode& node) {
  if (annotation.target != node.span) return false;
  const auto kind = annotation.target_kind();
  if (!kind || *kind != category(node.kind)) return false;
  if (node.kind != "block") return true;
  const std::string* id = string_member(annotation.record, "id");
  // 6 is the length of "block:". A record with id "b7" matches the node id "block:b7", which has 8
  // bytes; the length is compared first, so the prefix and the rest can then be cut out without
  // running past the end.
  return id && node.id.view().size() == 6 + id->size() && node.id.view().substr(0, 6) == "block:" &&
         node.id.view().substr(6) == *id;
}

// Presents the machine as a node so that the rules for nodes apply to it. Its label is the view's
// title and its span the view's span, the two values view_of_edit compares for a machine.
std::optional<model::ViewNode> fsm_view_node(const model::Graphic& view) {
  if (view.kind != "fsm" || !view.fsm) return std::nullopt;
  model::ViewNode node;
  node.id = text::InlineText(view.id);
  node.label = view.title;
  node.kind = "fsm-view";
  node.span = view.span;
  node.presentation = view.fsm->presentation;
  node.metadata_id = view.fsm->metadata_id;
  return node;
}

// The node is a copy: a change to it reaches the edge only if the caller writes it back, as the
// projector does with the presentation.
model::ViewNode transition_node(const model::Edge& edge) {
  model::ViewNode node;
  node.id = edge.id;
  node.label = edge.label;
  node.kind = "transition";
  node.span = edge.span;
  node.presentation = edge.presentation;
  return node;
}

// Nodes come first, then the transitions of an fsm view, then the machine. markers() visits
// objects in the same order. The nodes are copies, so a pointer found in this sequence lasts only
// as long as the sequence.
std::vector<model::ViewNode> node_sequence(const model::Graphic& view) {
  std::vector<model::ViewNode> out = view.nodes;
  if (view.kind == "fsm")
    for (const model::Edge& edge : view.edges) out.push_back(transition_node(edge));
  if (auto machine = fsm_view_node(view)) out.push_back(std::move(*machine));
  return out;
}

void ProjectionTrace::restore(std::vector<model::Graphic>& views) {
  // Goes backwards because a place may have been saved more than once, for instance by two
  // projections with one trace. The oldest value is then written last and stays.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    // Entries that point beyond the present views, nodes or edges are skipped. The others are
    // found by index alone, so the order of the lists must not have changed since they were saved.
    if (it->view >= views.size()) continue;
    model::Graphic& view = views[it->view];
    switch (it->place) {
      case Saved::Place::node:
        if (it->index >= view.nodes.size()) break;
        view.nodes[it->index].metadata_id = std::move(it->metadata_id);
        view.nodes[it->index].display_name = std::move(it->display_name);
        view.nodes[it->index].name_source = std::move(it->name_source);
        view.nodes[it->index].presentation = std::move(it->presentation);
        break;
      case Saved::Place::edge:
        // Only the presentation of an edge was saved, so nothing else is put back.
        if (it->index < view.edges.size())
          view.edges[it->index].presentation = std::move(it->presentation);
        break;
      case Saved::Place::machine:
        if (!view.fsm) break;
        view.fsm->metadata_id = std::move(it->metadata_id);
        view.fsm->presentation = std::move(it->presentation);
        break;
    }
  }
  // The entries have been moved from; clearing them makes a second call do nothing.
  saved_.clear();
}

// The returned list starts with the diagnostics the metadata already had, followed by those of the
// views in order and then the unmatched records.
std::vector<model::Diagnostic> project(const Metadata& metadata,
                                       std::vector<model::Graphic>& views,
                                       ProjectionTrace* trace) {
  Projector projector(metadata, trace);
  for (std::size_t i = 0; i < views.size(); ++i)
    projector.view(views[i], static_cast<std::uint32_t>(i));
  return projector.finish();
}

std::vector<model::Diagnostic> project(std::span<const lexer::Token> tokens,
                                       std::vector<model::Graphic>& views) {
  // The temporary metadata lives until the inner call returns, which is as long as the projector
  // needs its reference.
  return project(annotations_with_spans(tokens), views);
}

std::vector<PresentationMarker> markers(std::span<const Annotation> annotations,
                                        const std::vector<model::Graphic>& views,
                                        std::string_view text) {
  // The first object of the sequences each annotation matches.
  struct Found {
    std::string label;
    std::string_view kind;
    bool found = false;
  };
  // One slot per annotation, under the same index, so the markers come out in annotation order and
  // not in the order of the objects.
  std::vector<Found> first(annotations.size());
  const ByTarget by_target(annotations);
  auto visit = [&](const model::ViewNode& node) {
    by_target.at(node.span, [&](std::uint32_t i) {
      // The first matching object gives the label, and later views that show the same object
      // change nothing.
      if (first[i].found || !matches(annotations[i], node)) return;
      first[i] = {node.display_name ? *node.display_name : node.label, category(node.kind), true};
    });
  };
  for (const model::Graphic& view : views) {
    for (const model::ViewNode& node : view.nodes) visit(node);
    if (view.kind == "fsm")
      for (const model::Edge& edge : view.edges) visit(transition_node(edge));
    if (auto machine = fsm_view_node(view)) visit(*machine);
  }
  std::vector<PresentationMarker> out;
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    // An annotation that matches no object gets no marker. Module records are among these, since
    // matches() does not accept them.
    if (!first[i].found) continue;
    const Annotation& a = annotations[i];
    const std::string id(a.identity());
    const std::string kind(first[i].kind);
    // A named record yields a single marker whose two spans are equal. Any other yields two, one
    // for its opening and one for its end, told apart by the last flag.
    if (a.named) {
      out.push_back({id, first[i].label, kind, a.span, a.span, true});
      continue;
    }
    // The second span also covers the line break behind the opening: one that ends at 40 before CR
    // LF reaches to 42.
    out.push_back({id, first[i].label, kind, a.span,
                   {a.span.start, a.span.end + break_after(text, a.span.end)}, true});
    // A VHDL line comment takes its own line break along; a block comment leaves it.
    const bool dashes = a.end.start < text.size() && text.substr(a.end.start, 2) == "--";
    const std::uint64_t after = dashes ? break_after(text, a.end.end) : 0;
    // The break before the end comment is included in both styles. For an end comment at 100-120
    // with a single line feed on either side, the span is 99-121 if it starts with "--" and 99-120
    // otherwise.
    out.push_back({id, first[i].label, kind, a.end,
                   {a.end.start - break_before(text, a.end.start), a.end.end + after}, false});
  }
  return out;
}

// Returns the first view that fits the edit's graphic and span and also contains the edited
// object. A view that fits but lacks the object does not end the search. The pointer leads into
// the given views.
const model::Graphic* view_of_edit(const std::vector<model::Graphic>& views,
                                   const PresentationEdit& edit, bool machine) {
  for (const model::Graphic& view : views) {
    // Accepts the full key or, for a view without a block, just its kind, so "fsm" is enough to
    // name a machine's view. A view with a block must be named by its "structure:" key.
    const bool keyed = view_key(view) == edit.graphic || (!view.block && view.kind == edit.graphic);
    if (!keyed || view.span != edit.graphic_span) continue;
    if (machine) {
      // The machine is no entry in the node list, so title and span are compared with the values
      // fsm_view_node would give it.
      if (view.kind == "fsm" && view.fsm && view.title == edit.node && view.span == edit.node_span)
        return &view;
    } else if (edit.transition) {
      if (edge_of_edit(view, edit)) return &view;
    } else {
      for (const model::ViewNode& node : view.nodes)
        if (node.label == edit.node && node.span == edit.node_span) return &view;
    }
  }
  return nullptr;
}

// Both label and span have to agree, and the first such node is taken. The pointer leads into the
// sequence, which the caller has to keep alive.
const model::ViewNode* node_of_edit(const std::vector<model::ViewNode>& sequence,
                                    const PresentationEdit& edit) {
  for (const model::ViewNode& node : sequence)
    if (node.label == edit.node && node.span == edit.node_span) return &node;
  return nullptr;
}

// The counterpart of node_of_edit for transitions; view_of_edit uses it to tell whether a view
// holds the edited one.
const model::Edge* edge_of_edit(const model::Graphic& view, const PresentationEdit& edit) {
  for (const model::Edge& edge : view.edges)
    if (edge.label == edit.node && edge.span == edit.node_span) return &edge;
  return nullptr;
}

// Compares the kind itself and not the category, so an instance or expression at the same span is
// passed over.
const model::ViewNode* region_node_at(const std::vector<model::ViewNode>& sequence,
                                      source::Span span) {
  for (const model::ViewNode& node : sequence)
    if (node.kind == "region" && node.span == span) return &node;
  return nullptr;
}

json::Value new_header(const json::Value* existing, std::string_view identity,
                       std::string_view node_kind) {
  // An existing header is returned as a copy with all its members, and the identity and node kind
  // passed in are then not used.
  if (existing) return *existing;
  json::Value header = json::Value::object(4);
  header.set("id", identity);
  // The target is stored as a category, since that is what matches() compares with; a node of kind
  // "instance" is written as "region".
  header.set("target", category(node_kind));
  header.set("version", std::uint64_t{1});
  header.set("views", json::Value::object());
  return header;
}

bool clears_net_style(std::span<const std::string> cleared) {
  return std::find(cleared.begin(), cleared.end(), "net_style") != cleared.end();
}

bool touches_contacts(std::span<const std::string> fields) {
  // The two fields belong together: fits() accepts both under the same condition, so a change to
  // either one counts.
  return std::any_of(fields.begin(), fields.end(), [](const std::string& field) {
    return field == "contacts" || field == "pin_marks";
  });
}

}  // namespace hdl_engine::presentation
