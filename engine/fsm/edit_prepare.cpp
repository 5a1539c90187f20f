// State-machine edits: selecting the machine, then creating a transition or moving one end.
#include "engine/fsm/edit_prepare.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "engine/fsm/additions.hpp"
#include "engine/fsm/one_hot.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/syntax/cut.hpp"

namespace hdl_engine::fsm::edit {
namespace {

using Edits = std::vector<presentation::SourceEdit>;

// Equal spans count as inside.
bool inside(source::Span inner, source::Span outer) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// An insertion at 50..50 sorts before a replacement of 50..60. The sort is stable, so edits with
// equal spans keep the order in which they were made.
Edits sorted(Edits edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const presentation::SourceEdit& a, const presentation::SourceEdit& b) {
                     return a.span.start != b.span.start ? a.span.start < b.span.start
                                                         : a.span.end < b.span.end;
                   });
  return edits;
}

// Matches on the exact span. The pointer belongs to the graph, and null means no region has this
// span.
const model::Region* region_of(const model::SyntaxGraph& graph, source::Span span) {
  for (const model::Module& module : graph.modules)
    for (const model::Region& region : module.regions)
      if (region.span == span) return &region;
  return nullptr;
}

// Finds the view by both its span and its state signal, then refuses machines that these edits
// cannot write. The returned pointer refers into views, so views must outlive its use.
Result<const model::Graphic*> select(const model::SyntaxGraph& graph,
                                     const std::vector<model::Graphic>& views,
                                     lexer::Language language, const Edit& edit) {
  const model::Graphic* found = nullptr;
  std::size_t count = 0;
  for (const model::Graphic& view : views) {
    if (view.span != edit.graphic_span || !view.fsm) continue;
    if (!same(view.fsm->state, edit.state, language)) continue;
    found = &view;
    ++count;
  }
  // Zero means the request no longer fits the source; two or more means span and state do not tell
  // the machines apart.
  if (count != 1) return Error{"The state machine changed or is ambiguous. Select it again."};
  bool broken = !found->complete;
  // An error elsewhere in the source does not block the edit; one within this machine's span does.
  for (const model::Diagnostic& diagnostic : graph.diagnostics)
    broken = broken || (diagnostic.severity == "error" && inside(diagnostic.span, found->span));
  if (broken) return Error{"Complete the state-machine HDL before editing its transitions."};
  // A one-hot machine's transitions are bits of its next vector; edits write state names.
  for (const model::FsmProcess& process : found->fsm->processes) {
    if (process.role == "register") continue;
    const model::Region* region = region_of(graph, process.span);
    if (region && one_hot::written_one_hot(*region, lexer::expression_key(found->fsm->state, language),
                                           language))
      return Error{"This one-hot state machine is edited in its HDL."};
  }
  return found;
}

// with st select st_nx <= ...: the machine's branches are the arms of one statement, which
// these edits do not write.
bool selected_machine(const lexer::TokenList& tokens, const model::Region& region,
                      std::string_view state, lexer::Language language) {
  // The with ... select form belongs to VHDL.
  if (language != lexer::Language::vhdl) return false;
  const std::string key = lexer::expression_key(state, language);
  for (const model::CaseStatement& statement : region.case_statements) {
    if (lexer::expression_key(statement.selector, language) != key) continue;
    const std::size_t first = tokens.first_from(statement.span.start);
    // Such a statement is listed among the case statements, so its first token is what tells it
    // from an ordinary case.
    if (first < tokens.size() && tokens[first].is("with", language)) return true;
  }
  return false;
}

const model::ViewNode* node_of(const model::Graphic& view, std::string_view id,
                               lexer::Language language) {
  // The first node with an equal id wins; null means the view has none.
  for (const model::ViewNode& node : view.nodes)
    if (same(node.id.view(), id, language)) return &node;
  return nullptr;
}


// What the transition steps found before they part by action.
struct Transition {
  // Holds views and references into the arguments of prepare, so it must not outlive that call.
  std::string_view text;
  const lexer::TokenList& tokens;
  lexer::Language language;
  const model::Graphic& view;
  const model::Region& region;
  const model::ViewNode& source;
  const model::ViewNode& destination;
  std::string_view destination_text;
  // Both pointers stay null when the request names no edge. When it does, prepare sets both or
  // returns an error, so code that has checked edge may also read assignment.
  const model::Edge* edge = nullptr;
  const model::Assignment* assignment = nullptr;
};

// The variable the machine's case is written over (the state, or its record copy's element).
std::string case_key(const Transition& t) {
  return state_case_key(t.region, *t.view.fsm, t.language);
}

// Finds the source state's own branch, makes sure a first-placed assignment can still take effect
// there, copies the form of an existing next-state assignment and puts the new one at the start of
// the branch.
Result<Edits> create(const Transition& t) {
  if (t.edge) return Error{"A new transition must not replace an existing edge."};
  // No scope is given, so the state must have exactly one explicit branch over all case statements
  // of the region.
  auto branch = explicit_branch(t.region.case_statements, case_key(t), t.source.id.view(),
                                std::nullopt, t.tokens, t.language);
  if (!branch.ok()) return Error{branch.error()};
  // The new statement goes first and the last assignment to run wins, so after a sure assignment
  // further down it could never take effect.
  if (leaves_unconditionally(t.region, branch.value(), t.view.fsm->next_state, t.language))
    return Error{
        "This state already leaves unconditionally. Give that transition a condition in HDL "
        "first."};
  // The first next-state assignment in the region supplies the spelling of the target and the
  // operator. With "st_nx", "<=" and destination RUN the new statement reads "st_nx <= RUN;".
  const model::Assignment* pattern = nullptr;
  for (const model::Assignment& assignment : t.region.assignments) {
    if (same(assignment.target, t.view.fsm->next_state, t.language)) {
      pattern = &assignment;
      break;
    }
  }
  if (!pattern) return Error{"The state assignment form is unavailable."};
  const std::string statement =
      pattern->target + " " + pattern->op + " " + std::string(t.destination_text) + ";";
  // First in the branch: the transitions already there keep their priority, and the new one
  // is taken when none of them is.
  auto prepended = prepend_branch(t.text, t.tokens, branch.value(), statement, t.language);
  if (!prepended.ok()) return Error{prepended.error()};
  return sorted(std::move(prepended).value());
}

// The statement of a moved transition, wrapped in the metadata of every transition record
// around it; the edits take those comments away where they stand.
Result<std::string> carried(const Transition& t, std::string statement, Edits& edits) {
  const presentation::Metadata metadata =
      presentation::annotations_with_spans(t.tokens.tokens());
  // Records that cannot be read cannot be moved along with their statement.
  if (!metadata.diagnostics.empty())
    return Error{"Correct the diagram metadata before reconnecting a transition."};
  const bool vhdl = t.language == lexer::Language::vhdl;
  const std::string nl(line_ending(t.text));
  for (const presentation::Annotation& annotation : metadata.annotations) {
    // Records of other kinds, and transition records that do not hold this assignment, stay where
    // they are.
    if (annotation.target_kind() != "transition" || !inside(t.assignment->span, annotation.target))
      continue;
    if (!annotation.named) {
      // The opening and closing comments are copied as they stand, and the two edits below delete
      // the originals so that the record does not appear twice.
      statement = std::string(syntax::cut(t.text, annotation.span)) + nl + statement + nl +
                  std::string(syntax::cut(t.text, annotation.end)) + nl;
      edits.push_back({annotation.span, {}});
      edits.push_back({annotation.end, {}});
      continue;
    }
    // A reference binds by where it stands: away from its object it needs a pair around it.
    statement = presentation::data::begin_comment(annotation.record, vhdl) + nl + statement + nl +
                presentation::data::end_comment(annotation.identity(), vhdl) + nl;
    // The record now travels in the new pair of comments, so its old reference is taken out; a
    // failure here stops the whole edit.
    auto removed = presentation::data::remove_reference(annotation.record, annotation.span,
                                                        t.tokens.tokens());
    if (!removed.ok()) return Error{removed.error()};
    edits.push_back(std::move(removed).value());
  }
  // A wrapped statement ends with a line break. The semicolon that relocate adds then starts a new
  // line and is not swallowed by a closing line comment.
  return statement;
}

// Moves a transition to another source state: cuts the assignment with its records, restores its
// inner guards, leaves a harmless statement behind and appends the result to the new state's
// branch.
Result<Edits> relocate(const Transition& t) {
  const model::Assignment& assignment = *t.assignment;
  if (!assignment.case_branch) return Error{"The transition case scope is unavailable."};
  // An arm of with ... select (its span begins at its value) moves only with its statement.
  if (assignment.span.start == assignment.value_span.start)
    return Error{
        "This state machine's next state is a selected assignment. Change a transition's "
        "source state in HDL."};
  const model::CaseBranch& old_branch = *assignment.case_branch;
  // The new source is looked up in the same case statement as the old one, so a second case over
  // the same state is not a conflict.
  auto branch = explicit_branch(t.region.case_statements, case_key(t), t.source.id.view(),
                                old_branch.selector_span, t.tokens, t.language);
  if (!branch.ok()) return Error{branch.error()};
  // The inner guards are worked out against the old branch. If the new branch stood under other
  // outer guards, the moved transition would silently gain or lose a condition.
  if (branch.value().outer_guards != old_branch.outer_guards)
    return Error{"The source state has a different clock, reset or enclosing condition."};
  Edits edits;
  auto statement = carried(t, std::string(syntax::cut(t.text, assignment.span)), edits);
  if (!statement.ok()) return Error{statement.error()};
  // With guards {en, go} and outer guards {en}, the moved statement is wrapped in an if on go
  // alone, since the new branch already stands under en.
  auto guarded = guarded_statement(assignment.guards, old_branch.outer_guards, t.language,
                                   statement.value() + ";");
  if (!guarded.ok()) return Error{guarded.error()};
  // The removal would then lie within the text that the insertion extends or wraps.
  if (inside(assignment.span, branch.value().body_span))
    return Error{"Nested branch relocation needs a distinct destination scope."};
  // The semicolon of the old statement stays in the text. SystemVerilog accepts it alone as an
  // empty statement, but VHDL needs "null" in front of it.
  edits.push_back(
      {assignment.span, t.language == lexer::Language::vhdl ? "null" : std::string()});
  // Placed last, the moved assignment overrides earlier ones in that branch whenever its guards
  // hold.
  auto appended = append_branch(t.text, t.tokens, branch.value(), guarded.value(), t.language);
  if (!appended.ok()) return Error{appended.error()};
  for (presentation::SourceEdit& added : appended.value()) edits.push_back(std::move(added));
  // Removals and insertions were collected in mixed order, all with offsets into the unedited
  // text.
  return sorted(std::move(edits));
}

// Compares the edge's present ends with the requested ones. For an edge A to B, the request A to C
// rewrites the assigned value, C to B relocates the statement, and C to D is refused.
Result<Edits> reconnect(const Transition& t) {
  if (!t.edge) return Error{"Select a transition to reconnect."};
  const bool source_kept = same(t.edge->from.view(), t.source.id.view(), t.language);
  const bool destination_kept = same(t.edge->to.view(), t.destination.id.view(), t.language);
  // Dropping an end where it already was succeeds with no edits.
  if (source_kept && destination_kept) return Edits{};
  if (!source_kept && !destination_kept) return Error{"Move one transition endpoint at a time."};
  // The statement, its guards and its records stay in place; the value alone changes.
  if (source_kept)
    return Edits{{t.assignment->value_span, std::string(t.destination_text)}};
  return relocate(t);
}

// A SystemVerilog name qualified by its package (pkg::IDLE).
bool qualified_name(std::string_view text, lexer::Language language) {
  if (language != lexer::Language::sv) return false;
  // "pkg::IDLE" splits into three words; a longer chain of names gives more and is refused.
  const std::vector<std::string> parts = words(text, language);
  return parts.size() == 3 && parts[1] == "::" && lexer::is_single_word(parts[0], language) &&
         lexer::is_single_word(parts[2], language);
}

// A state written as a macro use (`S_IDLE): its code is the macro's text.
bool macro_use(std::string_view text, lexer::Language language) {
  // The length test keeps a lone backtick from passing and makes substr(1) non-empty.
  if (language != lexer::Language::sv || text.size() < 2 || text.front() != '`') return false;
  return lexer::is_single_word(text.substr(1), language);
}

}  // namespace

// Selects the machine and rejects forms that cannot be edited. New states and interrupts are then
// handed to their own modules, while transitions have both end nodes resolved, the named edge
// matched to its assignment, and the action chosen last. Nothing is written here: the result is a
// list of edits against the given text, or one error.
Result<Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                      const model::SyntaxGraph& graph, const std::vector<model::Graphic>& views,
                      lexer::Language language, const Edit& edit) {
  auto selected = select(graph, views, language, edit);
  if (!selected.ok()) return Error{selected.error()};
  const model::Graphic& view = *selected.value();
  // May be null at this point; the transition path looks the region up again and reports it there.
  const model::Region* machine_region = region_of(graph, view.span);
  const bool selected_form =
      machine_region &&
      selected_machine(tokens, *machine_region,
                       state_case_key(*machine_region, *view.fsm, language),
                       language);
  // Reconnecting is let through because a new destination replaces just one arm's value. A new
  // source is refused later, in relocate.
  if (selected_form && edit.action != "reconnect")
    return Error{
        "This state machine's next state is a selected assignment. Add its states and "
        "transitions in HDL."};
  // A new state would need a macro of its own, with a code no other state has.
  if (edit.action == "state" &&
      std::any_of(view.nodes.begin(), view.nodes.end(), [&](const model::ViewNode& node) {
        return node.kind == "state" && macro_use(node.id.view(), language);
      }))
    return Error{"This state machine's codes are macros. Add a state with its `define in HDL."};
  // These actions need no source and destination nodes, so they leave before the lookups below.
  if (edit.action == "state" || edit.action == "interrupt") {
    auto added = edit.action == "state"
                     ? state_edit::add(text, tokens, graph, view, language, edit)
                     : interrupts::add_signal(text, tokens, graph, view, language, edit);
    if (!added.ok()) return added;
    return sorted(std::move(added).value());
  }

  const model::ViewNode* source = node_of(view, edit.from, language);
  if (!source) return Error{"Choose a source state in this state machine."};
  const model::ViewNode* destination = node_of(view, edit.to, language);
  if (!destination) return Error{"Choose a destination state in this state machine."};
  const model::Region* region = region_of(graph, view.span);
  if (!region) return Error{"The state-machine process is unavailable."};
  // Takes the destination's spelling from the source text at its node, not from the id the request
  // was matched with.
  std::string_view destination_text = syntax::cut(text, destination->span);
  // A state that a range choice of case inside names stands there as part of the range: the
  // state's own name is written.
  if (language == lexer::Language::sv && range_bounds(state_key(destination_text, language)))
    destination_text = destination->id.view();
  // This text is written into an assignment, so it must be a plain name, a state literal, a
  // package-qualified name or a macro use. Any other text at that span is refused.
  if (!lexer::is_single_word(destination_text, language) &&
      !state_literal(destination_text, language) && !qualified_name(destination_text, language) &&
      !macro_use(destination_text, language))
    return Error{"The destination state declaration is unavailable."};
  if (destination->kind != "state") return Error{"Choose a state as the transition destination."};
  // An interrupt has no case branch to extend, so its transition is added by another routine.
  // Reconnecting from an interrupt does not take this way out.
  if (edit.action == "create" && source->kind == "interrupt")
    return interrupts::append(text, tokens, *region, view, *source, destination_text, language);

  Transition t{text, tokens, language, view, *region, *source, *destination, destination_text};
  if (edit.edge_span) {
    std::size_t count = 0;
    // Several valid edges can share one span, as when the branch "A, B:" holds a single
    // assignment. The first is kept and the count remembers the others.
    for (const model::Edge& edge : view.edges) {
      if (edge.span != *edit.edge_span || !edge.valid) continue;
      if (!t.edge) t.edge = &edge;
      ++count;
    }
    if (!t.edge) return Error{"The transition changed. Select it again."};
    // The edge and its assignment are joined by having the same span.
    for (const model::Assignment& assignment : region->assignments) {
      if (assignment.span == *edit.edge_span) {
        t.assignment = &assignment;
        break;
      }
    }
    if (!t.assignment) return Error{"The transition assignment is unavailable."};
    // One arm of go ? RUN : IDLE: its end moves with its condition and the other arms.
    if (t.edge->edit_span && *t.edge->edit_span != t.assignment->value_span &&
        inside(*t.edge->edit_span, t.assignment->value_span))
      return Error{
          "This transition is one arm of a conditional next state. Change it in HDL."};
    // Changing the shared assignment would move the other states' transitions too.
    if (count > 1)
      return Error{
          "This transition shares an HDL assignment with other states. Split the case branch "
          "in HDL before reconnecting it."};
  }
  if (edit.action == "reconnect") return reconnect(t);
  // An edge span sent with this action has set edge by now, and create refuses it.
  if (edit.action == "create") return create(t);
  // An unknown action is reported last, so a bad source, destination or edge is named first.
  return Error{"Unknown state-machine edit."};
}

}  // namespace hdl_engine::fsm::edit
