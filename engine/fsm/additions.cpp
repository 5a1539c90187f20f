// New states, interrupt signals and interrupt transitions as source edits: the checks in the
// order the diagram's user meets them, then the text of each insertion.
#include "engine/fsm/additions.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/fsm/edit_prepare.hpp"
#include "engine/fsm/interrupt_edit.hpp"
#include "engine/fsm/new_state.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/fsm/state_edit.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/identifiers/spelling.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/projection.hpp"

namespace hdl_engine::fsm {
namespace {

using Edits = std::vector<presentation::SourceEdit>;
using lexer::Language;

// The first module whose span encloses the given one, shared ends included, or null. The pointer
// leads into the graph, so it is valid only as long as the graph's module list is unchanged.
const model::Module* module_of(const model::SyntaxGraph& graph, source::Span span) {
  for (const model::Module& module : graph.modules)
    if (module.span.start <= span.start && span.end <= module.span.end) return &module;
  return nullptr;
}

// Names are compared by declaration key under the language's rules rather than by raw spelling,
// and against declarations of every kind, not just states or signals.
bool declared(const model::Module& module, std::string_view name, Language language) {
  const std::string key = identifiers::declaration_key(name, language);
  return std::any_of(module.declarations.begin(), module.declarations.end(),
                     [&](const model::Declaration& d) {
                       return identifiers::declaration_key(d.name, language) == key;
                     });
}

// The name between the marker comments of its record, each on a line of its own.
std::string wrapped(const json::Value& record, std::string_view identity, std::string_view name,
                    std::string_view nl, bool vhdl) {
  std::string out = presentation::data::begin_comment(record, vhdl);
  out += nl;
  out += name;
  out += nl;
  // No line break follows the end marker. A VHDL comment runs to the end of its line, so a caller
  // that puts code after this text must add the break itself.
  out += presentation::data::end_comment(identity, vhdl);
  return out;
}

// The blanks and tabs that begin the line holding `at`; whether only they stand before it.
struct Indent {
  // A view into the source text, not a copy: the source must outlive it.
  std::string_view text;
  bool first = false;
  std::uint64_t line_start = 0;
};

// Walks back to the line's start, then forward over blanks, but never past `at`. For "  a, b" an
// offset of 2 gives two blanks with `first` true; an offset of 5 gives the same blanks with
// `first` false, because "a," stands before it.
Indent indent_at(std::string_view text, std::uint64_t at) {
  std::uint64_t start = at;
  while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') --start;
  std::uint64_t end = start;
  while (end < at && (text[end] == ' ' || text[end] == '\t')) ++end;
  return {text.substr(start, end - start), end == at, start};
}

// Needs from <= to, as the length is an unsigned difference; the character at `to` is not looked
// at.
bool line_break_between(std::string_view text, std::uint64_t from, std::uint64_t to) {
  return text.substr(from, to - from).find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

namespace state_edit {

// Every refusal returns an error in place of the edits, so a caller never gets half an addition.
// All offsets refer to the text as passed in, so the edits must be applied together and not one
// after another. The view must have a machine record, which is dereferenced here.
Result<Edits> add(std::string_view text, const lexer::TokenList& tokens,
                  const model::SyntaxGraph& graph, const model::Graphic& view, Language language,
                  const edit::Edit& edit) {
  const bool vhdl = language == Language::vhdl;
  if (!edit.name) return Error{"Enter a state name."};
  const std::string name(lexer::trim_white_space(*edit.name));
  if (!identifiers::valid_name(name, language))
    return Error{"Enter one valid HDL state identifier."};
  const model::Module* module = module_of(graph, view.span);
  if (!module) return Error{"The state-machine module is unavailable."};
  if (declared(*module, name, language)) return Error{"A declaration already uses this state name."};
  const model::Region* region = nullptr;
  // The process must have exactly the view's span, whereas the module only has to enclose it.
  for (const model::Region& r : module->regions)
    if (r.span == view.span) {
      region = &r;
      break;
    }
  if (!region) return Error{"The state-machine process is unavailable."};
  // An existing assignment serves as the model for the new branch: its target and operator are
  // reused, and its case branch supplies the selector and choice spans used further down.
  auto pattern = branch_pattern(*region, state_case_key(*region, *view.fsm, language),
                                view.fsm->next_state, language);
  if (!pattern.ok()) return Error{pattern.error()};
  const model::Assignment& a = *pattern.value();
  if (view.nodes.empty()) return Error{"The state machine has no declared state type."};
  // States known only as the case's choices: their type stands in a package not open here.
  if (module->imports_unseen && region->span.start <= view.nodes.front().span.start &&
      view.nodes.front().span.end <= region->span.end)
    return Error{"The state type comes from a package that is not open. Open it to add a state."};
  // Taken from the whole module, not just the process, because the enumeration is looked up in the
  // same list as the case. The open and close indexes below count into this vector.
  const std::vector<lexer::Token> module_tokens = significant_tokens(tokens, module->span);
  auto found = enumeration(module_tokens, view.nodes.front().span, language);
  if (!found.ok()) return Error{found.error()};
  // The search starts behind the selector. A case whose end is not found is refused, since there
  // would be no reliable limit for the new branch.
  const std::optional<std::uint64_t> end =
      case_end(module_tokens, a.case_branch->selector_span.end, language);
  if (!end) return Error{"Complete the state case statement first."};
  if (!edit.id) return Error{"A state identity is required."};
  if (!identifiers::valid_identity(*edit.id)) return Error{"The state identity is invalid."};
  if (!edit.position) return Error{"Choose a location for the state."};
  const auto [x, y] = *edit.position;
  // NaN and infinities are refused before the coordinates go into the record written to the
  // source.
  if (!std::isfinite(x) || !std::isfinite(y)) return Error{"The state position is invalid."};
  if (identity_refused(tokens, *edit.id))
    return Error{"The state metadata is invalid or its identity is already used."};
  const json::Value record = state_record(*edit.id, presentation::view_key(view), x, y);

  const std::string nl(edit::line_ending(text));
  Edits edits;
  // The new literal follows the last one in the enumeration's own layout: on its line, or on
  // a line of its own when each literal has one.
  const std::size_t open = found.value().open;
  const std::size_t close_index = found.value().close;
  const std::uint64_t close = module_tokens[close_index].span.start;
  // VHDL's marker comments end their lines.
  const std::string literal =
      vhdl ? presentation::data::begin_comment(record, vhdl) + nl + name + nl +
                 presentation::data::end_comment(*edit.id, vhdl) + nl
           : presentation::data::begin_comment(record, vhdl) + name +
                 (name.front() == '\\' ? " " : "") +  // an escaped name ends at a blank
                 presentation::data::end_comment(*edit.id, vhdl);
  // Counts tokens between the brackets: "( A )" has close at open + 2 and so a last literal, while
  // "( )" has close at open + 1 and none. Only in the first case is the token before the bracket a
  // literal.
  const bool listed = close_index >= open + 2;
  const std::uint64_t last = listed ? module_tokens[close_index - 1].span.end : close;
  // An escaped name ends at a blank: the comma after one keeps a blank before it.
  const std::string comma =
      listed && module_tokens[close_index - 1].text().front() == '\\' ? " ," : ",";
  // In "( A , B )" close - 3 is A and close - 1 is B, so a break between them means one literal
  // per line. Needing open + 4 keeps close - 3 from reaching the bracket or beyond.
  const bool own_lines = close_index >= open + 4 &&
                         line_break_between(text, module_tokens[close_index - 3].span.end,
                                            module_tokens[close_index - 1].span.start);
  if (!listed) {
    edits.push_back({{close, close}, "," + nl + wrapped(record, *edit.id, name, nl, vhdl) + nl});
  } else if (!own_lines) {
    // Goes directly behind the last literal, so "(A, B)" gains ", C" with its markers before the
    // bracket.
    edits.push_back({{last, last}, comma + " " + literal});
  } else {
    // After whatever else stands on the last literal's line (a comment), before the bracket.
    std::uint64_t line_end = last;
    while (line_end < close && text[line_end] != '\n' && text[line_end] != '\r') ++line_end;
    // Backs over trailing blanks so that the new line starts right after the last visible text,
    // but never moves before the literal's own end.
    while (line_end > last && (text[line_end - 1] == ' ' || text[line_end - 1] == '\t'))
      --line_end;
    const Indent indent = indent_at(text, module_tokens[close_index - 1].span.start);
    // The comma is an edit of its own because a trailing comment may follow the literal: "B --
    // idle" becomes "B, -- idle" with the new literal below, whereas a comma after the comment
    // would be part of it. With nothing behind the literal both edits share one offset, so the
    // comma must be pushed first.
    edits.push_back({{last, last}, comma});
    edits.push_back({{line_end, line_end}, nl + std::string(indent.text) + literal});
  }
  const std::uint64_t at =
      branch_position(*region, *a.case_branch, module_tokens, *end, language);
  const std::string label = vhdl ? name : identifiers::spelling(name, language);
  // The new state assigns itself, so it holds until a transition is added: with target next_state,
  // S3 gives "when S3 => next_state <= S3;" in VHDL and "S3: next_state = S3;" where the pattern
  // uses "=".
  const std::string branch = (vhdl ? "when " + name + " => " : label + ": ") + a.target + " " +
                             a.op + " " + label + ";";
  // A line of its own, indented as the case's other choices are.
  const Indent before = indent_at(text, at);
  const Indent choices = indent_at(text, a.case_branch->choice_span.start);
  // Three layouts. If code stands before the point on its line, the branch goes between the two
  // with a fixed indent for what follows. Before another choice, the branch takes over the indent
  // already there and a copy of it is written for the displaced choice. At the end of the case,
  // the branch goes in at the line's start with the choices' indent, so the closing keyword keeps
  // its own.
  if (!before.first)
    edits.push_back({{at, at}, branch + nl + std::string(16, ' ')});
  else if (at != *end)
    edits.push_back({{at, at}, branch + nl + std::string(before.text)});
  else
    edits.push_back({{before.line_start, before.line_start}, std::string(choices.text) + branch + nl});
  if (!vhdl) {
    // One more literal can outgrow an enumeration's declared width: two bits hold four states, a
    // fifth needs three. Success may come without an edit, hence the second test; a failure
    // discards all edits built above.
    auto widened = widen(module_tokens, found.value());
    if (!widened.ok()) return Error{widened.error()};
    if (widened.value()) edits.push_back(std::move(*widened.value()));
  }
  return edits;
}

}  // namespace state_edit

namespace interrupts {

// Only declares the signal, in a single insertion with its markers; no transition uses it until
// `append` writes one. As in `state_edit::add`, the view must have a machine record.
Result<Edits> add_signal(std::string_view text, const lexer::TokenList& tokens,
                         const model::SyntaxGraph& graph, const model::Graphic& view,
                         Language language, const edit::Edit& edit) {
  const bool vhdl = language == Language::vhdl;
  if (!edit.name) return Error{"Enter an interrupt signal name."};
  if (!edit.id || !identifiers::valid_identity(*edit.id))
    return Error{"The interrupt identity is invalid."};
  if (!edit.position || !std::isfinite(edit.position->first) ||
      !std::isfinite(edit.position->second))
    return Error{"Choose a location for the interrupt."};
  // The trimmed name is the one checked and written, so blanks around the user's input never reach
  // the source.
  const std::string name(lexer::trim_white_space(*edit.name));
  if (!identifiers::valid_name(name, language)) return Error{"Enter one HDL interrupt identifier."};
  const model::Module* module = module_of(graph, view.span);
  if (!module) return Error{"The state-machine module is unavailable."};
  if (declared(*module, name, language)) return Error{"A signal already uses this interrupt name."};
  if (state_edit::identity_refused(tokens, *edit.id))
    return Error{"The interrupt metadata is invalid or its identity is already used."};
  const json::Value record =
      interrupt_record(*edit.id, view.fsm->state, presentation::view_key(view),
                       edit.position->first, edit.position->second);
  const std::vector<lexer::Token> module_tokens =
      state_edit::significant_tokens(tokens, module->span);
  auto at = declaration_point(*module, module_tokens, view.fsm->state, language);
  if (!at.ok()) return Error{at.error()};
  const std::string nl(edit::line_ending(text));
  const std::string declaration = wrapped(record, *edit.id, name, nl, vhdl);
  const std::uint64_t point = at.value();
  // A boolean lets `append` write "if name then" without a comparison. The keyword, the marked
  // name and the type stand on separate lines because each VHDL marker comment takes the rest of
  // its line.
  if (vhdl)
    return Edits{{{point, point},
                  "signal" + nl + declaration + nl + ": boolean := false;" + nl + "    "}};
  // The initial value 1'b0 leaves the interrupt inactive, as false does in VHDL.
  return Edits{{{point, point}, nl + "logic " + declaration + " = 1'b0;" + nl}};
}

// The interrupt's assignment is placed after the transition case. Within one process the later
// assignment to the same target wins, so when the interrupt is true its destination overrides
// whatever the case chose; otherwise the case's result stands.
Result<Edits> append(std::string_view text, const lexer::TokenList& tokens,
                     const model::Region& region, const model::Graphic& view,
                     const model::ViewNode& interrupt, std::string_view destination,
                     Language language) {
  if (!view.fsm) return Error{"Choose a state machine."};
  const std::string next = lexer::expression_key(view.fsm->next_state, language);
  const model::Assignment* pattern = nullptr;
  const std::string over = state_case_key(region, *view.fsm, language);
  // Takes the first assignment that sits in a case over the state and also drives the next state.
  // Output assignments in the same case fail the second test and cannot lend their target to the
  // transition.
  for (const model::Assignment& a : region.assignments)
    if (a.case_selector && lexer::expression_key(*a.case_selector, language) == over &&
        lexer::expression_key(a.target, language) == next) {
      pattern = &a;
      break;
    }
  if (!pattern) return Error{"The state machine needs an explicit transition case."};
  if (!pattern->case_branch) return Error{"The case scope is unavailable."};
  const source::Span selector = pattern->case_branch->selector_span;
  const std::vector<lexer::Token> region_tokens = state_edit::significant_tokens(tokens, region.span);
  std::optional<std::size_t> keyword;
  // Searches backwards and stops at the first match, so the keyword nearest before the selector is
  // taken: with nested cases, the one this selector belongs to rather than an outer one.
  for (std::size_t i = region_tokens.size(); i-- > 0 && !keyword;) {
    if (region_tokens[i].span.end > selector.start) continue;
    const std::string key = region_tokens[i].key(language);
    if (key == "case" || key == "casez" || key == "casex") keyword = i;
  }
  if (!keyword) return Error{"The case statement is unavailable."};
  const std::optional<std::uint64_t> end =
      state_edit::case_end(region_tokens, selector.end, language);
  if (!end) return Error{"Complete the transition case before connecting an interrupt."};
  // Turns the offset back into a token index. If no token starts there, the index ends at the
  // list's size and is refused below.
  std::size_t closing = 0;
  while (closing < region_tokens.size() && region_tokens[closing].span.start != *end) ++closing;
  // VHDL closes with three tokens, "end case ;", so two steps lead from "end" to the semicolon;
  // elsewhere the single token "endcase" is already the last.
  if (language == Language::vhdl) closing += 2;
  if (closing >= region_tokens.size()) return Error{"The case ending is incomplete."};
  const std::uint64_t after = region_tokens[closing].span.end;
  const std::string nl(edit::line_ending(text));
  // Reusing the pattern's operator keeps the kind of assignment the case uses, such as "<=" or
  // "=". The destination is inserted as given, so it must already be spelled for the language.
  const std::string statement =
      pattern->target + " " + pattern->op + " " + std::string(destination) + ";";
  // A VHDL process body is a list of statements, so the "if" can simply follow the case.
  if (language == Language::vhdl)
    return Edits{{{after, after}, nl + "if " + interrupt.label + " then " + statement +
                                      " end if;" + nl}};
  // A qualified case ("unique case", "priority case") keeps its qualifier: the block opens before it.
  std::size_t first = *keyword;
  if (first > 0) {
    const std::string qualifier = region_tokens[first - 1].key(language);
    if (qualifier == "unique" || qualifier == "unique0" || qualifier == "priority") --first;
  }
  const std::uint64_t before = region_tokens[first].span.start;
  // An always body is one statement, so the case and the "if" are joined in a block: "case (s) ...
  // endcase" becomes "begin", the case, "if (irq) next = IDLE;" and "end". The two edits depend on
  // each other; either alone leaves the block unbalanced.
  return Edits{{{before, before}, "begin" + nl},
               {{after, after}, nl + "if (" + interrupt.label + ") " + statement + nl + "end"}};
}

}  // namespace interrupts
}  // namespace hdl_engine::fsm
