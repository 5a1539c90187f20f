// VHDL sequential statements: assignments under their guards, if chains, case statements and
// loops.
#include <algorithm>
#include <string>
#include <utility>

#include "engine/lexer/choices.hpp"
#include "engine/lexer/names.hpp"
#include "engine/syntax/parser.hpp"

namespace hdl_engine::syntax {
namespace {

bool is_others(const std::string& choice) {
  return lexer::same_identifier(choice, "others", lexer::Language::vhdl);
}

}  // namespace

bool Parser::vhdl_statements(std::size_t& index, std::size_t end, const Guards& outer,
                             const CaseText& case_selector, const CaseText& case_value,
                             std::vector<model::Assignment>& out, int depth) {
  if (depth > kMaxStatementDepth) {
    index = end;
    return false;
  }
  bool ok = true;
  // After wait until c; the statements that follow run only once c holds: c guards them.
  const Guards* current = &outer;
  Guards after_wait;
  while (index < end && index < count()) {
    const Guards& guards = *current;
    // Keys compare as the words do against texts that are their own keys.
    std::string_view w = word(index);
    if (w == "elsif" || w == "else" || w == "when" || w == "end") break;
    // A statement label (sum_loop : for ...) names the statement that follows it.
    if (index + 2 < end && key_is(index + 1, ":") && tokens[index].kind == lexer::Kind::word) {
      index += 2;
      w = word(index);
    }
    if (w == "for" || w == "while" || w == "loop") {
      ok = vhdl_loop(index, end, guards, case_selector, case_value, out, depth) && ok;
      continue;
    }
    if (w == "if") {
      ok = vhdl_if(index, end, guards, case_selector, case_value, out, depth) && ok;
      continue;
    }
    if (w == "case") {
      ok = vhdl_case(index, end, guards, case_selector, case_value, out, depth) && ok;
      continue;
    }
    const Found semicolon = find(index, end, ";");
    if (!semicolon.found) {
      index = end;
      return false;
    }
    if (w == "null") {
      // Does nothing.
    } else if (w == "exit" || w == "next") {
      // exit when done; assigns nothing and reads its condition.
      const Found when = find(index + 1, semicolon.index, "when");
      if (when.found) use(slice(when.index + 1, semicolon.index), guards, case_selector, case_value);
    } else if (w == "assert" || w == "report") {
      vhdl_assertion(index, semicolon.index, guards, case_selector, case_value);
    } else if (w == "with") {
      // A selected assignment among sequential statements reads its selector.
      const Found select = find(index + 1, semicolon.index, "select");
      const std::size_t target = !select.found ? semicolon.index
                                 : select.index + (is(select.index + 1, "?") ? 2 : 1);
      if (select.found) use(slice(index + 1, select.index), guards, case_selector, case_value);
      // Under a case branch it stays one assignment whose arms are read from its value
      // (the branch's own state chooses among them).
      if (case_selector ||
          !vhdl_selected(index, semicolon.index, guards, case_selector, case_value, out))
        ok = assignment(target, semicolon.index, guards, case_selector, case_value, out) && ok;
    } else if (w == "wait") {
      // wait on a, b until c = '1' for t; reads every name it holds (units are none).
      use(slice(index + 1, semicolon.index), guards, case_selector, case_value);
      // Only a wait that ends on its condition alone, never on a timeout, holds it afterwards.
      if (key_is(index + 1, "until") && index + 2 < semicolon.index &&
          !find(index + 2, semicolon.index, "for").found) {
        std::string condition = slice(index + 2, semicolon.index);
        if (std::find(guards.begin(), guards.end(), condition) == guards.end()) {
          Guards next = guards;
          next.push_back(std::move(condition));
          after_wait = std::move(next);
          current = &after_wait;
        }
      }
    } else if (const std::optional<Arguments> arguments = named_call(index, semicolon.index)) {
      // A procedure call reads its actuals; what an out parameter writes is not known here.
      use(slice(arguments->first, arguments->last), guards, case_selector, case_value);
    } else {
      ok = assignment(index, semicolon.index, guards, case_selector, case_value, out) && ok;
    }
    index = semicolon.index + 1;
  }
  // Tokens ran out before the caller's end: nothing is left to read up to it.
  if (index >= count() && index < end) index = end;
  return ok;
}

std::optional<Parser::Arguments> Parser::named_call(std::size_t index,
                                                    std::size_t semicolon) const {
  // A name, perhaps selected or scoped (work.util_pkg.log_it, pkg::log, top.u_bfm.send),
  // then its arguments or nothing. Most statements are assignments: the shape is checked
  // before any word's reservation.
  const bool sv = language == lexer::Language::sv;
  std::size_t t = index + 1;
  while (t + 1 < semicolon && (is(t, ".") || (sv && is(t, "::")))) t += 2;
  Arguments arguments{t, t};
  if (t != semicolon) {
    if (!key_is(t, "(")) return std::nullopt;
    const Found close = paired(t, semicolon, "(", ")");
    if (!close.found || close.index + 1 != semicolon) return std::nullopt;
    arguments = {t + 1, close.index};
  }
  for (std::size_t name = index; name < t; name += 2)
    if (!plain_word(name)) return std::nullopt;
  return arguments;
}

void Parser::vhdl_assertion(std::size_t index, std::size_t semicolon, const Guards& guards,
                            const CaseText& case_selector, const CaseText& case_value) {
  // assert condition [report message] [severity level]; or report message [severity level];
  const Found severity = find(index + 1, semicolon, "severity");
  const std::size_t stop = severity.found ? severity.index : semicolon;
  const Found report = key_is(index, "report") ? Found{true, index} : find(index + 1, stop, "report");
  std::string read = key_is(index, "assert") ? slice(index + 1, report.index) : std::string();
  if (report.found) {
    if (!read.empty()) read += ' ';
    read += slice(report.index + 1, stop);
  }
  // The levels of std.standard are literals; a level held in a constant or generic is read.
  if (severity.found) {
    const bool literal = severity.index + 2 == semicolon &&
                         (key_is(severity.index + 1, "note") ||
                          key_is(severity.index + 1, "warning") ||
                          key_is(severity.index + 1, "error") ||
                          key_is(severity.index + 1, "failure"));
    if (!literal) {
      if (!read.empty()) read += ' ';
      read += slice(severity.index + 1, semicolon);
    }
  }
  use(std::move(read), guards, case_selector, case_value);
}

bool Parser::vhdl_if(std::size_t& index, std::size_t end, const Guards& guards,
                     const CaseText& case_selector, const CaseText& case_value,
                     std::vector<model::Assignment>& out, int depth) {
  bool ok = true;
  Guards negations;
  std::size_t keyword = index;  // "if" or "elsif"
  while (true) {
    const Found then = find(keyword + 1, end, "then");
    if (!then.found) {
      index = end;
      return false;
    }
    std::string condition = slice(keyword + 1, then.index);
    Guards branch = guards;
    branch.insert(branch.end(), negations.begin(), negations.end());
    branch.push_back(condition);
    index = then.index + 1;
    ok = vhdl_statements(index, end, branch, case_selector, case_value, out, depth + 1) && ok;
    negations.push_back("not (" + condition + ")");
    if (index < end && key_is(index, "elsif")) {
      keyword = index;
      continue;
    }
    if (index < end && key_is(index, "else")) {
      ++index;
      Guards otherwise = guards;
      otherwise.insert(otherwise.end(), negations.begin(), negations.end());
      ok = vhdl_statements(index, end, otherwise, case_selector, case_value, out, depth + 1) && ok;
    }
    break;
  }
  if (!(index + 1 < end && key_is(index, "end") && key_is(index + 1, "if"))) return false;
  index += 2;
  if (index < end && key_is(index, ";")) ++index;
  return ok;
}

bool Parser::vhdl_case(std::size_t& index, std::size_t end, const Guards& guards,
                       const CaseText& case_selector, const CaseText& case_value,
                       std::vector<model::Assignment>& out, int depth) {
  const std::size_t keyword = index;
  // case? sel is ... end case?; compares with don't-care choices: for the outline, a case.
  const bool matching = keyword + 1 < end && key_is(keyword + 1, "?");
  const std::size_t after_keyword = matching ? keyword + 2 : keyword + 1;
  const Found is_word = find(after_keyword, end, "is");
  if (!is_word.found) {
    index = end;
    return false;
  }
  model::CaseStatement statement;
  // case? compares with don't-care choices (std_match): its kind says so.
  statement.case_kind = matching ? "case?" : "case";
  const auto [first, last] = unparenthesised(after_keyword, is_word.index);
  statement.selector = slice(first, last);
  statement.selector_span = span(first, last);
  // The branch of an enclosing case is a condition here, unless it is that case's others.
  Guards case_guards = guards;
  if (case_selector && case_value && !is_others(*case_value))
    case_guards.push_back(
        lexer::choice_condition(*case_selector, *case_value, branch_case_kind, language));
  statement.outer_guards = case_guards;
  const CaseText selector = statement.selector;

  const std::size_t first_assignment = out.size();
  std::vector<std::string> fallback;
  bool ok = true;
  index = is_word.index + 1;
  const std::string_view enclosing_kind = std::exchange(branch_case_kind, statement.case_kind);
  while (index < end && key_is(index, "when")) {
    const Found arrow = find(index + 1, end, "=>");
    if (!arrow.found) {
      branch_case_kind = enclosing_kind;
      index = end;
      return false;
    }
    model::CaseChoice choice;
    choice.value = slice(index + 1, arrow.index);
    choice.choice_span = span(index + 1, arrow.index);
    if (!is_others(choice.value)) fallback.push_back(choice.value);

    const std::size_t body = arrow.index + 1;
    const std::size_t before = out.size();
    index = body;
    ok = vhdl_statements(index, end, case_guards, selector, choice.value, out, depth + 1) && ok;
    choice.body_span = span(body, index);
    for (std::size_t i = before; i < out.size(); ++i) {
      if (out[i].case_branch) continue;
      model::CaseBranch branch;
      branch.case_kind = statement.case_kind;
      branch.outer_guards = case_guards;
      branch.selector_span = statement.selector_span;
      branch.choice_span = choice.choice_span;
      branch.body_span = choice.body_span;
      out[i].case_branch = std::move(branch);
    }
    statement.choices.push_back(std::move(choice));
  }
  branch_case_kind = enclosing_kind;

  for (std::size_t i = first_assignment; i < out.size(); ++i) {
    model::Assignment& assignment = out[i];
    if (assignment.case_branch &&
        assignment.case_branch->selector_span == statement.selector_span && assignment.case_value &&
        is_others(*assignment.case_value))
      assignment.case_branch->fallback_choices = fallback;
  }
  // Without "end case" the statement is not recorded: its extent is unknown.
  if (!(index + 1 < end && key_is(index, "end") && key_is(index + 1, "case"))) return false;
  index += 2;
  if (matching && index < end && key_is(index, "?")) ++index;
  if (index < end && key_is(index, ";")) ++index;
  statement.span = span(keyword, index);
  case_statements.push_back(std::move(statement));
  return ok;
}

bool Parser::vhdl_selected(std::size_t with, std::size_t semicolon, const Guards& guards,
                           const CaseText& case_selector, const CaseText& case_value,
                           std::vector<model::Assignment>& out) {
  const Found select = find(with + 1, semicolon, "select");
  if (!select.found || select.index == with + 1) return false;
  const bool matching = is(select.index + 1, "?");
  const std::size_t target = select.index + (matching ? 2 : 1);
  const Found op = find(target, semicolon, "<=");
  if (!op.found || op.index == target) return false;
  std::size_t values = op.index + 1;
  // A guard and a delay mechanism stand before the first value
  // (<= guarded transport v1 when c1, ...).
  if (key_is(values, "guarded")) ++values;
  if (key_is(values, "transport") || key_is(values, "inertial")) ++values;

  struct Arm {
    std::size_t first, when, last;
  };
  std::vector<Arm> arms;
  std::size_t first = values;
  std::size_t when = semicolon;
  int depth = 0;
  for (std::size_t i = values; i <= semicolon; ++i) {
    if (i < semicolon && is(i, "(")) {
      ++depth;
    } else if (i < semicolon && is(i, ")")) {
      --depth;
    } else if (depth == 0 && i < semicolon && key_is(i, "when")) {
      if (when != semicolon) return false;  // a comma is missing between two arms
      when = i;
    } else if (depth == 0 && (i == semicolon || is(i, ","))) {
      if (when == semicolon || when == first || when + 1 == i) return false;
      arms.push_back({first, when, i});
      first = i + 1;
      when = semicolon;
    }
  }
  if (arms.empty()) return false;

  model::CaseStatement statement;
  statement.case_kind = matching ? "case?" : "case";
  const auto [selector_first, selector_last] = unparenthesised(with + 1, select.index);
  statement.selector = slice(selector_first, selector_last);
  statement.selector_span = span(selector_first, selector_last);
  statement.span = span(with, semicolon + 1);
  Guards case_guards = guards;
  if (case_selector && case_value && !is_others(*case_value))
    case_guards.push_back(
        lexer::choice_condition(*case_selector, *case_value, branch_case_kind, language));
  statement.outer_guards = case_guards;

  const std::string written_target = slice(target, op.index);
  std::vector<std::string> fallback;
  for (const Arm& arm : arms) {
    model::CaseChoice choice;
    choice.value = slice(arm.when + 1, arm.last);
    choice.choice_span = span(arm.when + 1, arm.last);
    choice.body_span = span(arm.first, arm.last);
    if (!is_others(choice.value)) fallback.push_back(choice.value);
    statement.choices.push_back(std::move(choice));
  }
  for (std::size_t a = 0; a < arms.size(); ++a) {
    const model::CaseChoice& choice = statement.choices[a];
    model::Assignment assignment;
    assignment.target = written_target;
    assignment.value = slice(arms[a].first, arms[a].when);
    assignment.op = "<=";
    assignment.span = choice.body_span;
    assignment.value_span = span(arms[a].first, arms[a].when);
    assignment.guards = case_guards;
    assignment.case_selector = statement.selector;
    assignment.case_value = choice.value;
    model::CaseBranch branch;
    branch.case_kind = statement.case_kind;
    if (is_others(choice.value)) branch.fallback_choices = fallback;
    branch.selector_span = statement.selector_span;
    branch.choice_span = choice.choice_span;
    branch.body_span = choice.body_span;
    branch.outer_guards = case_guards;
    assignment.case_branch = std::move(branch);
    out.push_back(std::move(assignment));
  }
  case_statements.push_back(std::move(statement));
  return true;
}

bool Parser::vhdl_loop(std::size_t& index, std::size_t end, const Guards& guards,
                       const CaseText& case_selector, const CaseText& case_value,
                       std::vector<model::Assignment>& out, int depth) {
  // The iteration scheme (for i in 0 to 3, while busy = '1') assigns nothing.
  std::size_t body = index + 1;
  if (!key_is(index, "loop")) {
    const Found loop = find(index + 1, end, "loop");
    if (!loop.found) {
      index = end;
      return false;
    }
    body = loop.index + 1;
  }
  index = body;
  const bool ok = vhdl_statements(index, end, guards, case_selector, case_value, out, depth + 1);
  if (!(index + 1 < end && key_is(index, "end") && key_is(index + 1, "loop"))) return false;
  index += 2;
  // end loop sum_loop;
  if (index + 1 < end && tokens[index].kind == lexer::Kind::word && key_is(index + 1, ";"))
    ++index;
  if (index < end && key_is(index, ";")) ++index;
  return ok;
}

}  // namespace hdl_engine::syntax
