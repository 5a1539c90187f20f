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

const model::Module* module_of(const model::SyntaxGraph& graph, source::Span span) {
  for (const model::Module& module : graph.modules)
    if (module.span.start <= span.start && span.end <= module.span.end) return &module;
  return nullptr;
}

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
  out += presentation::data::end_comment(identity, vhdl);
  return out;
}

}  // namespace

namespace state_edit {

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
  for (const model::Region& r : module->regions)
    if (r.span == view.span) {
      region = &r;
      break;
    }
  if (!region) return Error{"The state-machine process is unavailable."};
  auto pattern = branch_pattern(*region, view.fsm->state, view.fsm->next_state, language);
  if (!pattern.ok()) return Error{pattern.error()};
  const model::Assignment& a = *pattern.value();
  if (view.nodes.empty()) return Error{"The state machine has no declared state type."};
  const std::vector<lexer::Token> module_tokens = significant_tokens(tokens, module->span);
  auto found = enumeration(module_tokens, view.nodes.front().span, language);
  if (!found.ok()) return Error{found.error()};
  const std::optional<std::uint64_t> end =
      case_end(module_tokens, a.case_branch->selector_span.end, language);
  if (!end) return Error{"Complete the state case statement first."};
  if (!edit.id) return Error{"A state identity is required."};
  if (!identifiers::valid_identity(*edit.id)) return Error{"The state identity is invalid."};
  if (!edit.position) return Error{"Choose a location for the state."};
  const auto [x, y] = *edit.position;
  if (!std::isfinite(x) || !std::isfinite(y)) return Error{"The state position is invalid."};
  if (identity_refused(tokens, *edit.id))
    return Error{"The state metadata is invalid or its identity is already used."};
  const json::Value record = state_record(*edit.id, presentation::view_key(view), x, y);

  const std::string nl(edit::line_ending(text));
  Edits edits;
  const std::uint64_t close = module_tokens[found.value().close].span.start;
  edits.push_back({{close, close}, "," + nl + wrapped(record, *edit.id, name, nl, vhdl) + nl});
  const std::uint64_t at =
      branch_position(*region, *a.case_branch, module_tokens, *end, language);
  const std::string label = vhdl ? name : identifiers::spelling(name, language);
  const std::string indent(16, ' ');
  edits.push_back({{at, at},
                   (vhdl ? "when " + name + " => " : label + ": ") + a.target + " " + a.op + " " +
                       label + ";" + nl + indent});
  if (!vhdl) {
    auto widened = widen(module_tokens, found.value());
    if (!widened.ok()) return Error{widened.error()};
    if (widened.value()) edits.push_back(std::move(*widened.value()));
  }
  return edits;
}

}  // namespace state_edit

namespace interrupts {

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
  if (vhdl)
    return Edits{{{point, point},
                  "signal" + nl + declaration + nl + ": boolean := false;" + nl + "    "}};
  return Edits{{{point, point}, nl + "logic " + declaration + " = 1'b0;" + nl}};
}

Result<Edits> append(std::string_view text, const lexer::TokenList& tokens,
                     const model::Region& region, const model::Graphic& view,
                     const model::ViewNode& interrupt, std::string_view destination,
                     Language language) {
  if (!view.fsm) return Error{"Choose a state machine."};
  const std::string next = lexer::expression_key(view.fsm->next_state, language);
  const model::Assignment* pattern = nullptr;
  for (const model::Assignment& a : region.assignments)
    if (a.case_selector && lexer::expression_key(*a.case_selector, language) == view.fsm->state &&
        lexer::expression_key(a.target, language) == next) {
      pattern = &a;
      break;
    }
  if (!pattern) return Error{"The state machine needs an explicit transition case."};
  if (!pattern->case_branch) return Error{"The case scope is unavailable."};
  const source::Span selector = pattern->case_branch->selector_span;
  const std::vector<lexer::Token> region_tokens = state_edit::significant_tokens(tokens, region.span);
  std::optional<std::size_t> keyword;
  for (std::size_t i = region_tokens.size(); i-- > 0 && !keyword;) {
    if (region_tokens[i].span.end > selector.start) continue;
    const std::string key = region_tokens[i].key(language);
    if (key == "case" || key == "casez" || key == "casex") keyword = i;
  }
  if (!keyword) return Error{"The case statement is unavailable."};
  const std::optional<std::uint64_t> end =
      state_edit::case_end(region_tokens, selector.end, language);
  if (!end) return Error{"Complete the transition case before connecting an interrupt."};
  std::size_t closing = 0;
  while (closing < region_tokens.size() && region_tokens[closing].span.start != *end) ++closing;
  if (language == Language::vhdl) closing += 2;
  if (closing >= region_tokens.size()) return Error{"The case ending is incomplete."};
  const std::uint64_t after = region_tokens[closing].span.end;
  const std::string nl(edit::line_ending(text));
  const std::string statement =
      pattern->target + " " + pattern->op + " " + std::string(destination) + ";";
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
  return Edits{{{before, before}, "begin" + nl},
               {{after, after}, nl + "if (" + interrupt.label + ") " + statement + nl + "end"}};
}

}  // namespace interrupts
}  // namespace hdl_engine::fsm
