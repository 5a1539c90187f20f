// Preparing one appearance edit: checks of the edit and its object, then the record rewritten.
#include "engine/presentation/prepare.hpp"

#include <algorithm>
#include <utility>

#include "engine/identifiers/identifiers.hpp"
#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/label/label.hpp"
#include "engine/presentation/projection.hpp"

namespace hdl_engine::presentation {
namespace {

// Turns one appearance edit into source edits of the metadata comments. The scope, derived from
// the fields the edit touches, decides how select finds the one view and object meant, and select
// refuses fields that don't suit them. prepare then finds the object's annotation or starts a new
// record, clears and merges the view's layout, and returns either a replacement or the pieces of a
// new record. PreparationContext carries the metadata, its diagnosis and the record table, so that
// a batch can share one reading.
enum class Scope : std::uint8_t { machine, transition, node };

// Matches whole names: clearing "label.x" doesn't count as clearing "label".
bool clears(const PresentationEdit& edit, std::string_view field) {
  return std::find(edit.clear.begin(), edit.clear.end(), field) != edit.clear.end();
}

bool label_path(std::string_view entry) { return entry.rfind("label.", 0) == 0; }

bool known_label_field(std::string_view name) {
  return std::find(std::begin(label::kFieldNames), std::end(label::kFieldNames), name) !=
         std::end(label::kFieldNames);
}

// Machine fields win over the transition flag. An edit with both comes out as machine scope, which
// lets select refuse the mixture instead of quietly dropping one half.
Scope scope_of(const PresentationEdit& edit) {
  const Presentation& p = edit.presentation;
  bool machine = p.fsm_groups || p.fsm_children || p.annotation_layouts;
  for (const std::string& entry : edit.clear)
    if (entry == "annotation_layouts" || annotation_layout::clear_path(entry)) machine = true;
  if (machine) return Scope::machine;
  return edit.transition ? Scope::transition : Scope::node;
}

// Clears count as much as values here, so an edit that merely removes "points" from a node is
// refused too.
bool transition_fields(const PresentationEdit& edit) {
  const Presentation& p = edit.presentation;
  if (p.points || p.anchors || p.endpoint_locks || p.label) return true;
  for (const std::string& entry : edit.clear)
    if (entry == "points" || entry == "anchors" || entry == "endpoint_locks" || entry == "label" ||
        label_path(entry))
      return true;
  return false;
}

bool known_clear(std::string_view entry) {
  if (Presentation::field_index(entry) >= 0) return true;
  // The 6 is the length of "label.", leaving the bare field name to look up.
  if (label_path(entry)) return known_label_field(entry.substr(6));
  return annotation_layout::clear_path(entry).has_value();
}

// Tells whether a view contains the edited object, by label and span together. select counts the
// matches, so a looser test here would make more edits ambiguous.
bool holds(const model::Graphic& view, const PresentationEdit& edit, Scope scope) {
  // The span first: most views lie elsewhere, and their key need not be written.
  if (view.span != edit.graphic_span) return false;
  // A view without a block can also be addressed by its plain kind instead of its full key.
  const bool keyed = view_key(view) == edit.graphic || (!view.block && view.kind == edit.graphic);
  if (!keyed) return false;
  switch (scope) {
    case Scope::machine:
      // For a machine the edit's node is the view's title and its span the view's own span, not
      // those of a node inside it.
      return view.kind == "fsm" && view.fsm && view.title == edit.node &&
             view.span == edit.node_span;
    case Scope::transition:
      return std::any_of(view.edges.begin(), view.edges.end(), [&](const model::Edge& e) {
        return e.label == edit.node && e.span == edit.node_span;
      });
    case Scope::node:
      return std::any_of(view.nodes.begin(), view.nodes.end(), [&](const model::ViewNode& n) {
        return n.label == edit.node && n.span == edit.node_span;
      });
  }
  return false;
}

// Returns the object as a ViewNode whatever the scope, so that the rest of prepare can match
// annotations and read kind and span in one way. A machine or transition gets a node built for it.
Result<model::ViewNode> target_of(const model::Graphic& view, const PresentationEdit& edit,
                                  Scope scope) {
  if (scope == Scope::machine) {
    auto node = fsm_view_node(view);
    if (!node) return Error{"The state machine changed. Select it again."};
    return std::move(*node);
  }
  if (scope == Scope::transition) {
    if (view.kind != "fsm") return Error{"Only FSM transitions support curve editing."};
    const model::Edge* found = nullptr;
    for (const model::Edge& edge : view.edges) {
      if (edge.label != edit.node || edge.span != edit.node_span) continue;
      // The search goes on after the first hit, because two edges with the same label and span
      // come from one piece of HDL and a record there couldn't tell them apart. Two case branches
      // merged into one assignment are refused this way.
      if (found)
        return Error{
            "These transitions share an HDL assignment. Split the case branch in HDL before "
            "editing one transition's appearance."};
      found = &edge;
    }
    if (!found) return Error{"The transition changed. Select it again."};
    return transition_node(*found);
  }
  for (const model::ViewNode& node : view.nodes)
    if (node.label == edit.node && node.span == edit.node_span) return node;
  return Error{"The diagram object changed. Select it again."};
}

// Checks of the object the edit addresses, before the metadata is read.
Result<std::pair<const model::Graphic*, model::ViewNode>> select(
    const std::vector<model::Graphic>& views, const PresentationEdit& edit) {
  // Checks that need nothing but the edit come first, so a malformed edit is reported as such and
  // not as a missing object.
  if (auto invalid = edit.presentation.validate()) return Error{std::string(*invalid)};
  const Scope scope = scope_of(edit);
  if (scope == Scope::machine && edit.transition)
    return Error{"Context-label layouts belong to the FSM view."};
  if (!edit.transition && transition_fields(edit))
    return Error{"Route points and transition labels belong to an FSM transition."};
  for (const std::string& entry : edit.clear)
    if (!known_clear(entry)) return Error{"Unknown diagram appearance field."};

  const model::Graphic* view = nullptr;
  for (const model::Graphic& candidate : views) {
    if (!holds(candidate, edit, scope)) continue;
    if (view) {
      // Resetting and leaving the loop makes a second match end in the same error as no match.
      // Without it the edit would land on whichever view came first.
      view = nullptr;
      break;
    }
    view = &candidate;
  }
  // A second match clears the first: none or several views are one answer.
  if (!view)
    return Error{
        "The diagram object is missing or shared by multiple state machines. Its layout was not "
        "changed."};
  // These checks need the view or the target's category, so they can't move above the search.
  // Setting and clearing routes are refused alike.
  if ((edit.presentation.routes || clears(edit, "routes")) && view->kind == "fsm")
    return Error{"Signal routes belong to a structural diagram."};
  auto target = target_of(*view, edit, scope);
  if (!target.ok()) return Error{target.error()};
  const std::string_view kind = category(target.value().kind);
  // Blocks and regions both count as blocks for the shape and contact rules below.
  const bool block = kind == "block" || kind == "region";
  if (edit.presentation.shape && !block)
    return Error{"Circuit symbols belong to HDL blocks and module instances."};
  if ((edit.presentation.net_style || clears(edit, "net_style")) &&
      (view->kind != "structure" || kind != "signal"))
    return Error{"Local connections belong to structural signals."};
  if ((edit.presentation.contacts || edit.presentation.pin_marks || clears(edit, "contacts") ||
       clears(edit, "pin_marks")) &&
      (view->kind != "structure" || !block))
    return Error{"Contacts belong to structural HDL blocks and module instances."};
  // The view is a pointer into the caller's vector, which must stay unchanged while the result is
  // used; the target is a value of its own.
  return std::pair<const model::Graphic*, model::ViewNode>{view, std::move(target).value()};
}

// Handles three forms of entry: an annotation layout path, a "label." path, and a plain top-level
// field. The path forms edit inside a nested value, so its other fields remain. A stored label
// that isn't an object is left alone.
void clear_fields(json::Value& layout, const PresentationEdit& edit) {
  for (const std::string& entry : edit.clear) {
    if (auto path = annotation_layout::clear_path(entry)) {
      annotation_layout::clear_field(layout, path->first, path->second);
    } else if (label_path(entry)) {
      json::Value* stored = layout.find("label");
      if (stored && stored->is_object()) label::clear_field(*stored, entry.substr(6));
    } else {
      layout.erase(entry);
    }
  }
}

// Wraps the object in a begin and an end comment through two empty spans, so no source text is
// replaced. For an object at 40 to 90 they are 40-40 and 90-90.
std::vector<SourceEdit> insertions(json::Value record, std::string_view identity,
                                   source::Span span, bool vhdl, WrittenHeaders* headers) {
  std::string begin = data::begin_comment(record, vhdl) + "\n";
  if (headers) {
    // The record's JSON: from the first "{" to the last "}" of the comment, whose markers hold
    // neither.
    const std::size_t first = begin.find('{');
    const std::size_t last = begin.rfind('}');
    // The record is moved only here, after the comment text has been made from it. The key is the
    // exact JSON as written, so {"id":"a"} inside a comment is stored under just those characters.
    if (first != std::string::npos && last != std::string::npos && last > first)
      headers->insert_or_assign(begin.substr(first, last - first + 1), std::move(record));
  }
  std::string end = "\n" + data::end_comment(identity, vhdl);
  // In VHDL a line break closes the end marker, so source that followed the object on its line
  // starts on a new one.
  if (vhdl) end += "\n";
  return {{{span.start, span.start}, std::move(begin)}, {{span.end, span.end}, std::move(end)}};
}

// A named reference of another object with the same span: a one-process machine is also a
// region of the structure view.
const Annotation* shared_reference(const Metadata& metadata, source::Span span) {
  for (const Annotation& annotation : metadata.annotations)
    if (annotation.named && annotation.target == span) return &annotation;
  return nullptr;
}

// A new record for an object that another object's reference already follows: markers around
// the object would part that reference from it, so the new identity joins the reference and
// its record stands as a data comment at the end of the text.
Result<std::vector<SourceEdit>> joined(const json::Value& record, std::string_view identity,
                                       const Annotation& reference,
                                       std::span<const lexer::Token> tokens, bool vhdl) {
  // Computes the edit that adds the identity to the existing reference. A failure here stops the
  // whole edit, as a data comment without its reference would belong to no object.
  auto added = data::add_reference(identity, reference.span, tokens);
  if (!added.ok()) return Error{added.error()};
  const std::uint64_t end = tokens.back().span.end;  // the reference is one of them
  const std::string_view last = tokens.back().text();
  // Adds a line break only when the text doesn't already end in one, so the data comment starts on
  // its own line without leaving a blank one.
  std::string tail = !last.empty() && (last.back() == '\n' || last.back() == '\r') ? "" : "\n";
  tail += data::data_comment(record, vhdl) + "\n";
  return std::vector<SourceEdit>{std::move(added).value(), {{end, end}, std::move(tail)}};
}

}  // namespace

// Reads the metadata itself and keeps it. metadata_ points into own_metadata_, which is declared
// earlier in the class and is therefore built by then.
PreparationContext::PreparationContext(std::span<const lexer::Token> tokens,
                                       const std::vector<model::Graphic>& views,
                                       lexer::Language language)
    : tokens_(tokens), views_(views), language_(language),
      own_metadata_(annotations_with_spans(tokens)), metadata_(&*own_metadata_) {
  diagnose();
}

// Borrows metadata and records. A null record table isn't an error: recorded then reads the table
// from the tokens when first asked.
PreparationContext::PreparationContext(std::span<const lexer::Token> tokens,
                                       const std::vector<model::Graphic>& views,
                                       lexer::Language language, const Metadata& metadata,
                                       const data::RecordTable* records)
    : tokens_(tokens), views_(views), language_(language), metadata_(&metadata),
      given_records_(records) {
  diagnose();
}

// Leaves tokens_ empty and sets list_, which tokens() prefers when it isn't null.
PreparationContext::PreparationContext(const lexer::TokenList& tokens,
                                       const std::vector<model::Graphic>& views,
                                       lexer::Language language, const Metadata& metadata,
                                       const data::RecordTable* records)
    : list_(&tokens), views_(views), language_(language), metadata_(&metadata),
      given_records_(records) {
  diagnose();
}

void PreparationContext::diagnose() {
  diagnosed_ = !metadata_->diagnostics.empty();
  if (!diagnosed_ && !metadata_->annotations.empty()) {
    // project takes the views by reference and works on them, so it gets a copy. The copy is
    // skipped when reading already gave diagnostics or there are no annotations to project.
    std::vector<model::Graphic> copy = views_;
    diagnosed_ = !project(*metadata_, copy).empty();
  }
}

// Looks in the given table first, else in one read once and cached, failure included, so a batch
// over unreadable records reports the same error each time without reading again.
Result<bool> PreparationContext::recorded(std::string_view identity) const {
  if (given_records_) return given_records_->find(identity) != given_records_->end();
  if (!records_) records_.emplace(data::records(tokens()));
  if (!records_->ok()) return Error{records_->error()};
  return records_->value().find(identity) != records_->value().end();
}

Result<std::vector<SourceEdit>> prepare(const PreparationContext& context,
                                        const PresentationEdit& edit) {
  // Selection runs before the diagnostics test, so an edit that is wrong in itself gets its
  // specific message even when the metadata is broken.
  auto selected = select(context.views(), edit);
  if (!selected.ok()) return Error{selected.error()};
  const model::Graphic& view = *selected.value().first;
  const model::ViewNode& target = selected.value().second;
  // Broken metadata stops the edit here, before any record is looked up or rewritten.
  if (context.diagnosed())
    return Error{"Correct the diagram metadata diagnostics before changing the layout."};

  const Annotation* existing = nullptr;
  for (const Annotation& annotation : context.metadata().annotations)
    if (matches(annotation, target)) {
      existing = &annotation;
      break;
    }
  // The identity is checked for an existing record too, because new_header receives it in both
  // cases.
  if (!identifiers::valid_identity(edit.id))
    return Error{"The diagram object identity is invalid."};
  if (!existing) {
    // A new identity must be unused in two places: the annotations, and the trailing data records,
    // which may hold an identity no annotation names. The cheap search goes first, since the
    // second may have to read the tokens.
    if (identity_in_use(context.metadata().annotations, edit.id))
      return Error{"The diagram object identity is already used."};
    auto recorded = context.recorded(edit.id);
    if (!recorded.ok()) return Error{recorded.error()};
    if (recorded.value()) return Error{"The diagram object identity is already used."};
  }
  json::Value record = new_header(existing ? &existing->record : nullptr, edit.id, target.kind);

  constexpr std::string_view kInvalidView = "The diagram view metadata is invalid.";
  // A named reference's data record reaches here unchecked: "views" may be anything.
  json::Value* views = record.find("views");
  if (!views || !views->is_object()) return Error{std::string(kInvalidView)};
  const std::string key = view_key(view);
  json::Value* layout = views->find(key);
  if (!layout) {
    const json::Value* by_kind = views->find(view.kind);
    // A view without its own entry starts from the layout stored under its kind, so earlier
    // settings carry over. The conditional makes a copy before set runs, so growing the object
    // can't disturb the source, and the entry under the kind stays for other views.
    layout = &views->set(key, by_kind ? *by_kind : json::Value::object());
  }
  if (!layout->is_object()) return Error{std::string(kInvalidView)};
  // Clearing comes before merging, so values the edit sets are written onto a layout already rid
  // of the old ones. The other order could erase what was just set.
  clear_fields(*layout, edit);
  if (auto failed = merge_layout(*layout, edit.presentation.to_value()))
    return Error{std::move(*failed)};

  const bool vhdl = context.language() == lexer::Language::vhdl;
  // A known object keeps its comment's place, and only that comment is rewritten.
  if (existing) {
    auto replaced = data::replacement(*existing, record, vhdl);
    if (!replaced.ok()) return Error{replaced.error()};
    return std::vector<SourceEdit>{std::move(replaced).value()};
  }
  // Tested before plain insertion, because markers around this span would separate the object from
  // the reference that follows it.
  if (const Annotation* reference = shared_reference(context.metadata(), target.span))
    return joined(record, edit.id, *reference, context.tokens(), vhdl);
  // The one path that fills the context's headers; replacements and joined records add nothing to
  // them.
  return insertions(std::move(record), edit.id, target.span, vhdl, context.headers());
}

Result<std::vector<SourceEdit>> prepare(std::span<const lexer::Token> tokens,
                                        const std::vector<model::Graphic>& views,
                                        lexer::Language language, const PresentationEdit& edit) {
  // The temporary context lives until the call returns, and the result holds no reference to it.
  return prepare(PreparationContext(tokens, views, language), edit);
}

}  // namespace hdl_engine::presentation
