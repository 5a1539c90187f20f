// One machine's view: its states from the encoding, the case choices and the assigned values;
// the codes of the values; its controls, processes and actions; its transitions.
#include "engine/fsm/machine.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "engine/analysis/imports.hpp"
#include "engine/analysis/inner_scopes.hpp"
#include "engine/fsm/actions.hpp"
#include "engine/fsm/arms.hpp"
#include "engine/fsm/controls.hpp"
#include "engine/fsm/encoding/encoding.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::fsm::machine {
namespace {

// What a guard says of the current state when all it does is compare the state with one
// value: "st = B" gives {b, true}, "not (st = B)" and "st /= B" give {b, false}. A branch
// shared by several states (when B | C =>) often asks which of them it is in.
std::optional<std::pair<std::string, bool>> state_test(const std::string& guard,
                                                        const std::string& state,
                                                        lexer::Language language) {
  const bool vhdl = language == lexer::Language::vhdl;
  std::vector<std::string> w = words(guard, language);
  // Whether [from, to) is one bracketed whole: its first "(" closes at its last token.
  const auto bracketed = [&](std::size_t from, std::size_t to) {
    if (to - from < 2 || w[from] != "(" || w[to - 1] != ")") return false;
    std::size_t depth = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (w[i] == "(") ++depth;
      if (w[i] == ")" && --depth == 0) return i + 1 == to;
    }
    return false;
  };
  bool equal = true;
  std::size_t from = 0, to = w.size();
  for (int rounds = 0; rounds < 4 && to > from; ++rounds) {
    if ((w[from] == (vhdl ? "not" : "!")) && bracketed(from + 1, to)) {
      equal = !equal;
      from += 2;
      --to;
    } else if (bracketed(from, to)) {
      ++from;
      --to;
    } else {
      break;
    }
  }
  std::size_t op = to;
  for (std::size_t i = from; i < to; ++i) {
    const std::string& t = w[i];
    const bool is_eq = vhdl ? t == "=" : (t == "==" || t == "===");
    const bool is_ne = vhdl ? t == "/=" : (t == "!=" || t == "!==");
    if (!is_eq && !is_ne) continue;
    if (op != to) return std::nullopt;
    op = i;
    if (is_ne) equal = !equal;
  }
  if (op == to || op == from || op + 1 == to) return std::nullopt;
  const auto joined = [&](std::size_t a, std::size_t b) {
    std::string out;
    for (std::size_t i = a; i < b; ++i) {
      // Only a name, perhaps selected (r.state), on either side.
      if (w[i] == "(" || w[i] == ")" || w[i] == "[" || w[i] == "]") return std::string();
      out += w[i];
    }
    return out;
  };
  const std::string left = joined(from, op);
  const std::string right = joined(op + 1, to);
  if (left.empty() || right.empty()) return std::nullopt;
  if (left == state && right != state) return std::pair{right, equal};
  if (right == state && left != state) return std::pair{left, equal};
  return std::nullopt;
}

// The keys one recognition asks for again and again, each computed once: a target or a value
// is read in several passes, the same guards stand over many assignments and edges, and the
// test for shadowing walks the rest of the branch. References stay valid for the recognition.
class Keys {
 public:
  // `copy` is the record copy's element a case over the copy reads (v.state after v := r),
  // or the state itself.
  Keys(const std::string& state, const std::string& copy, lexer::Language language)
      : state_(state), copy_(copy), language_(language) {}

  const std::string& expression(const std::string& text) {
    auto [at, added] = expressions_.try_emplace(text);
    if (added) at->second = lexer::expression_key(text, language_);
    return at->second;
  }
  const std::string& compact(const std::string& text) {
    auto [at, added] = compacts_.try_emplace(text);
    if (added) at->second = state_key(text, language_);
    return at->second;
  }
  // What the guard says of the machine's state (state_test). In the case over the copy, the
  // copy's element holds the register's state, so a test of either decides the source;
  // `tested` is set to the one it read.
  const std::optional<std::pair<std::string, bool>>& test(const std::string& guard,
                                                         const std::string** tested = nullptr) {
    auto [at, added] = tests_.try_emplace(guard);
    if (added) {
      at->second.first = state_test(guard, state_, language_);
      if (!at->second.first && &copy_ != &state_) {
        at->second.first = state_test(guard, copy_, language_);
        at->second.second = at->second.first.has_value();
      }
    }
    if (tested)
      *tested = !at->second.first ? nullptr : at->second.second ? &copy_ : &state_;
    return at->second.first;
  }
  bool shadowed(const model::Region& region, std::size_t index) {
    std::vector<signed char>& known = shadowed_[&region];
    if (known.empty()) known.assign(region.assignments.size(), -1);
    if (known[index] < 0) known[index] = unconditionally_shadowed(region, index, language_) ? 1 : 0;
    return known[index] == 1;
  }

 private:
  const std::string& state_;
  const std::string& copy_;
  lexer::Language language_;
  std::unordered_map<std::string, std::string> expressions_, compacts_;
  std::unordered_map<std::string, std::pair<std::optional<std::pair<std::string, bool>>, bool>>
      tests_;
  std::unordered_map<const model::Region*, std::vector<signed char>> shadowed_;
};

bool fallback_choice(const std::string& key) { return key == "others" || key == "default"; }

// Whether a case statement of the region holds `x` and `a` in different choices: then `x`
// never runs on the way to `a`.
bool other_choice(const model::Region& r, const model::Assignment& x, const model::Assignment& a) {
  const auto holds = [](const source::Span& body, const model::Assignment& y) {
    return body.start <= y.span.start && y.span.end <= body.end;
  };
  for (const model::CaseStatement& statement : r.case_statements) {
    if (!(statement.span.start <= x.span.start && a.span.end <= statement.span.end)) continue;
    const model::CaseChoice* with_x = nullptr;
    const model::CaseChoice* with_a = nullptr;
    for (const model::CaseChoice& choice : statement.choices) {
      if (holds(choice.body_span, x)) with_x = &choice;
      if (holds(choice.body_span, a)) with_a = &choice;
    }
    if (with_x && with_a && with_x != with_a) return true;
  }
  return false;
}

// Whether the tested variable (the record copy's state, or a state held in a variable) may
// already have been written in the branch body when guard `g` of `a.guards` is read (g past
// the guards: at `a` itself): after v.state := C; a test of v.state asks where the branch is
// going, not which state it left. Only a variable's write is seen at once; a write under that
// guard comes after it is read, one in an earlier arm of the same if or in another choice of
// a case never runs on the way to `a`. `inner_choice`: the test is the choice of the inner
// case holding `a`, so a write in that case comes after it too.
bool written_before_test(const model::Region& r, const model::Assignment& a, std::size_t g,
                         bool inner_choice, source::Span body, const std::string& tested,
                         Keys& keys, lexer::Language language) {
  const bool vhdl = language == lexer::Language::vhdl;
  const std::string_view immediate = vhdl ? ":=" : "=";
  // The record whose whole assignment writes its element too (v of v.state).
  const std::string_view record =
      std::string_view(tested).substr(0, std::min(tested.find('.'), tested.size()));
  const std::vector<std::string>& guards = a.guards;
  for (const model::Assignment& x : r.assignments) {
    if (x.span.start >= a.span.start) break;
    if (x.op != immediate || x.span.start < body.start || x.span.end > body.end) continue;
    const std::string& target = keys.expression(x.target);
    if (target != tested && target != record) continue;
    std::size_t shared = 0;
    while (shared < x.guards.size() && shared < guards.size() &&
           x.guards[shared] == guards[shared])
      ++shared;
    if (shared > g) continue;
    if (shared < x.guards.size() && shared < guards.size() &&
        guards[shared] == (vhdl ? "not (" : "!(") + x.guards[shared] + ")")
      continue;
    if (inner_choice && x.case_branch && a.case_branch &&
        x.case_branch->selector_span == a.case_branch->selector_span)
      continue;
    if (other_choice(r, x, a)) continue;
    return true;
  }
  return false;
}

// A next state written as don't care (2'bxx, 'x, "--", (others => '-')) leaves the choice to
// synthesis: it names no state and leaves nothing out of the machine.
bool dont_care(std::string_view text, lexer::Language language) {
  std::string t;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '_') t += c;
  const auto all_of = [](std::string_view digits, std::string_view set) {
    return !digits.empty() && digits.find_first_not_of(set) == std::string_view::npos;
  };
  if (language == lexer::Language::vhdl) {
    if (t.size() >= 3 && t.front() == '"' && t.back() == '"')
      return all_of(std::string_view(t).substr(1, t.size() - 2), "-X");
    std::string lower;
    for (const char c : t) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower == "(others=>'-')" || lower == "(others=>'x')";
  }
  const std::size_t tick = t.find('\'');
  if (tick == std::string::npos) return false;
  // A cast of one to the state's type or a width (state_e'('x), 3'('x)) is one.
  if (tick > 0 && tick + 2 < t.size() && t[tick + 1] == '(' && t.back() == ')') {
    const std::string_view type = std::string_view(t).substr(0, tick);
    if (all_of(type, "0123456789:abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$"))
      return dont_care(std::string_view(t).substr(tick + 2, t.size() - tick - 3), language);
  }
  if (tick > 0 && !all_of(std::string_view(t).substr(0, tick), "0123456789")) return false;
  std::string_view rest = std::string_view(t).substr(tick + 1);
  if (rest == "x" || rest == "X" || rest == "z" || rest == "Z") return true;
  if (!rest.empty() && (rest.front() == 's' || rest.front() == 'S')) rest.remove_prefix(1);
  if (rest.empty() || std::string_view("bBoOhHdD").find(rest.front()) == std::string_view::npos)
    return false;
  return all_of(rest.substr(1), "xXzZ?");
}

// The processes of the machine with their roles, by position.
std::vector<model::FsmProcess> processes(const model::Module& module, const model::Region& r,
                                         const model::Region& p, const std::string& state,
                                         const std::string& next, lexer::Language language,
                                         Keys& keys, const lexer::TokenList& tokens,
                                         bool redeclared) {
  std::vector<model::FsmProcess> out;
  const auto add = [&](const model::Region& region, std::string role) {
    out.push_back({region.id, region.name, std::move(role), region.span});
  };
  add(r, &r == &p ? "state" : "next-state");
  if (&r != &p) add(p, "register");
  // A block or generate that declares the state's name again holds another machine's state.
  analysis::DeclarationSight sight(module, tokens, language);
  for (const model::Region& q : module.regions) {
    if (&q == &r || &q == &p) continue;
    if (redeclared && !sight.same(state, r.span.start, q.span.start)) continue;
    // Whether a case over the state stands in the region, asked only once a case over
    // something else is met: only then can an assignment hold in a state through it.
    int state_case = -1;
    const auto holds_state_case = [&] {
      if (state_case < 0)
        state_case = std::any_of(q.case_statements.begin(), q.case_statements.end(),
                                 [&](const model::CaseStatement& statement) {
                                   const std::string& key = keys.expression(statement.selector);
                                   return key == state || key == next;
                                 });
      return state_case == 1;
    };
    const bool decodes = std::any_of(
        q.assignments.begin(), q.assignments.end(), [&](const model::Assignment& a) {
          if (!a.case_branch || !a.case_selector) return false;
          const std::string& selector = keys.expression(*a.case_selector);
          if (selector != state && selector != next) {
            // Or in a case nested in a state branch, which holds in that state.
            if (!holds_state_case()) return false;
            const auto under = [&](const std::string& key) {
              const std::optional<NestedBranch> branch = nested_branch(q, a, key, language);
              return branch && branch->guards;
            };
            if (!under(state) && (next == state || !under(next))) return false;
          }
          const std::string& target = keys.expression(a.target);
          return target != state && target != next;
        });
    if (decodes) add(q, "outputs");
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.span.start < b.span.start;
  });
  return out;
}

// A transition's assignment with the guards its edge shows, and the choice of the state case
// it leaves from (none: its own case branch).
struct Leaving {
  std::size_t index = 0;
  std::vector<std::string> guards;
  const model::CaseChoice* choice = nullptr;
};

// An assignment of a case nested in a state branch (RUN: case (go) ...) leaves from that
// branch's state. Its guards carry the branch as "state == RUN"; the edge shows the inner
// case's choice in its place, or, for the inner default, that none of the other choices holds.
// Nothing when the assignment is not nested in a state branch; an empty choice when it is, but
// in the fallback branch, where it leaves no one state.
std::optional<Leaving> nested(const model::Region& r, std::size_t index, const std::string& state,
                              lexer::Language language) {
  std::optional<NestedBranch> branch = nested_branch(r, r.assignments[index], state, language);
  if (!branch) return std::nullopt;
  Leaving out;
  out.index = index;
  if (branch->fallback || !branch->guards) return out;
  out.guards = std::move(*branch->guards);
  out.choice = branch->choice;
  return out;
}

// The value an aggregate gives one element ((state => IDLE, cnt => 0) gives IDLE for state),
// the aggregate written in place or as a constant of the module; else nothing. `position` is
// the element's place in its VHDL record type, which a positional association (IDLE, 0) takes.
std::optional<std::string> element_value(const model::Module& module, const std::string& value,
                                         std::string_view element,
                                         const lexer::TokenList& tokens,
                                         lexer::Language language,
                                         std::optional<std::size_t> position = std::nullopt) {
  std::string aggregate = value;
  // A constant named through its package (dma_pkg::CTRL_RESET); a literal that names states
  // so ('{state: dma_pkg::DmaIdle, ...}) is read below.
  const std::size_t qualified =
      language == lexer::Language::sv ? value.find("::") : std::string::npos;
  const std::string_view package =
      qualified == std::string::npos
          ? std::string_view()
          : lexer::trim_white_space(std::string_view(value).substr(0, qualified));
  const std::string_view name =
      qualified == std::string::npos
          ? std::string_view()
          : lexer::trim_white_space(std::string_view(value).substr(qualified + 2));
  if (qualified != std::string::npos && lexer::is_single_word(package, language) &&
      lexer::is_single_word(name, language)) {
    aggregate.clear();
    for (const model::Shared<model::ImportedPackage>& opened : module.qualified_packages)
      if (opened->name == lexer::identifier_key(package, language))
        for (const model::ImportedMember& member : opened->members)
          if (member.key == lexer::identifier_key(name, language) && member.type_text != "type" &&
              member.value)
            aggregate = *member.value;
  } else if (lexer::is_single_word(value, language)) {
    aggregate.clear();
    bool own = false;
    for (const declarations::Group& group : module.declaration_groups)
      for (const declarations::Declarator& d : group.declarators) {
        if (!lexer::same_identifier(d.name, value, language)) continue;
        own = true;
        const std::optional<declarations::Initializer>& init =
            d.initializer ? d.initializer : group.shared_initializer;
        if (init) aggregate = encoding::text(tokens, init->value.start, init->value.end);
      }
    // A reset constant of the package that declares the record (use work.regs_pkg.all;,
    // import dma_pkg::*;).
    if (!own) {
      const std::string wanted = lexer::identifier_key(value, language);
      for (const model::ImportedMember* member : analysis::visible_members(module))
        if (member->key == wanted && member->type_text != "type" && member->value)
          aggregate = *member->value;
    }
  }
  // Top-level "name => value" associations between the outer parentheses; in SystemVerilog
  // "name: value" inside '{ }. An element not named takes the value of "others" or "default".
  const bool sv = language == lexer::Language::sv;
  std::string_view text = lexer::trim_white_space(aggregate);
  // A SystemVerilog fill ('0, '1) sets every bit of a packed struct, the element's too.
  if (sv && text.size() == 2 && text[0] == '\'' && (text[1] == '0' || text[1] == '1'))
    return std::string(text);
  if (sv && !text.empty() && text.front() == '\'') text.remove_prefix(1);
  if (text.size() < 2 || text.front() != (sv ? '{' : '(') || text.back() != (sv ? '}' : ')'))
    return std::nullopt;
  const std::string_view associates = sv ? ":" : "=>";
  int depth = 0;
  std::uint64_t pos = 1, start = 1, arrow = 0;
  std::optional<std::string> found;
  std::optional<std::string> otherwise;
  std::size_t item = 0;
  const auto close = [&](std::uint64_t end) {
    if (arrow == 0) {
      // Positional associations come first; only they have no arrow.
      if (!sv && position && item == *position)
        found = std::string(lexer::trim_white_space(text.substr(start, end - start)));
      ++item;
      return;
    }
    ++item;
    const std::string_view name = lexer::trim_white_space(text.substr(start, arrow - start));
    const std::uint64_t after = arrow + associates.size();
    const std::string_view given = lexer::trim_white_space(text.substr(after, end - after));
    if (lexer::same_identifier(name, element, language))
      found = std::string(given);
    else if (lexer::same_identifier(name, sv ? "default" : "others", language))
      otherwise = std::string(given);
  };
  while (pos < text.size() - 1) {
    const lexer::Lexeme lexeme = lexer::scan(text, pos, language);
    const std::string_view piece = text.substr(pos, lexeme.end - pos);
    if (piece == "(" || piece == "{" || piece == "[") ++depth;
    if (piece == ")" || piece == "}" || piece == "]") --depth;
    if (depth == 0 && piece == associates && arrow == 0) arrow = pos;
    if (depth == 0 && piece == ",") {
      close(pos);
      start = lexeme.end;
      arrow = 0;
    }
    pos = lexeme.end;
  }
  close(text.size() - 1);
  return found ? found : otherwise;
}

bool delayed(const model::Region& region) {
  return std::any_of(region.assignments.begin(), region.assignments.end(),
                     [](const model::Assignment& a) { return !a.delays.empty(); });
}

}  // namespace

Result recognise(ModuleScope& scope, const Candidate& candidate,
                 std::optional<std::vector<model::FsmAction>>* first_actions, bool completed) {
  const model::Module& module = scope.module();
  const lexer::Language language = scope.language();
  const lexer::TokenList& tokens = scope.tokens();
  const model::Region& r = module.regions[candidate.region];
  const model::Region& p = *candidate.register_process;
  const std::string& state = candidate.state;
  const std::string& next = candidate.next;
  // The key the state case is written over: the state, or the record copy's element.
  const std::string& selector = candidate.selector.empty() ? state : candidate.selector;
  Keys keys(state, selector, language);
  const auto key = [&](const std::string& text) -> const std::string& {
    return keys.expression(text);
  };
  Result result;

  // The declared states: the module's states and constants, the encoding's literals, then
  // the case choices.
  std::map<std::string, source::Span> declared = scope.declared();
  encoding::Encoding encoding =
      encoding::Encoding::build(scope.resolver(), r, state, next, candidate.selector);
  std::map<std::string, std::string> spellings = scope.spellings();
  bool typed = false;
  // The literals of the state's own type, which may be declared where the unit's
  // declarations do not reach (a type of the process itself).
  std::set<std::string> type_literals;
  for (const auto& [name, literal] : encoding.state_declarations()) {
    typed = true;
    type_literals.insert(name);
    declared.insert_or_assign(name, literal.span);
    if (literal.text != name)
      spellings.insert_or_assign(name, literal.text);
    else
      spellings.erase(name);
  }
  // A name from a package is declared there: its states stand where this module names them.
  const auto known = [&](const std::string& name) {
    return declared.count(name) > 0 || scope.imports(name);
  };
  // A choice's members, a range of case inside standing for the states it names; a range
  // that names none is no state and leaves the machine incomplete.
  bool resolved = true;
  const auto members = [&](source::Span span) {
    std::vector<CaseMember> out;
    for (CaseMember& member : case_members(span, tokens, language)) {
      const std::vector<std::string>* named = encoding.range(member.text);
      if (!named) {
        out.push_back(std::move(member));
        continue;
      }
      if (named->empty()) resolved = false;
      for (const std::string& name : *named) out.push_back({name, member.span});
    }
    return out;
  };
  std::map<std::string, source::Span> states;
  // Choices that are all literals, with a fallback branch for the codes they leave out.
  bool literal_choices = true;
  bool fallback = false;
  for (const model::CaseStatement& statement : r.case_statements) {
    if (key(statement.selector) != selector) continue;
    for (const model::CaseChoice& choice : statement.choices) {
      if (fallback_choice(key(choice.value))) {
        fallback = true;
        continue;
      }
      literal_choices = literal_choices && state_literal(choice.value, language);
      for (CaseMember& member : members(choice.choice_span)) {
        const auto at = declared.try_emplace(member.text, member.span).first;
        states.try_emplace(std::move(member.text), at->second);
      }
    }
  }

  // The codes of the assigned values; a value that looks like a state but selects none is
  // reported.
  Codes codes;
  // A state type from a package that is not open: its codes cannot be read, but the plain
  // names the state case takes as choices are its states, wherever they are assigned.
  std::set<std::string> unseen_labels;
  if (!typed && module.imports_unseen)
    for (const auto& entry : states)
      if (lexer::is_single_word(entry.first, language) && !scope.declares(entry.first))
        unseen_labels.insert(entry.first);
  bool unseen_used = false;

  // A value of the machine's type that no case choice carries: a declared state reached or
  // left only through the fallback branch; a choice of a type from a package not open; or,
  // where the choices are all literal codes, a
  // code of its own that the fallback branch handles ("11" of a two-bit state under
  // "when others"), which then stands where it is assigned.
  const auto unlabelled = [&](const std::string& value, source::Span span,
                              bool to_next) -> std::optional<std::string> {
    if (lexer::is_single_word(value, language)) {
      std::string named = keys.compact(value);
      if (known(named) && encoding.selects_no_label(value, to_next)) return named;
      if (unseen_labels.count(named) == 0) return std::nullopt;
      unseen_used = true;
      return named;
    }
    // The same through its package (pkg.S_DONE): declared there, it stands where it is
    // assigned, under the name the code selects it by.
    if (language == lexer::Language::vhdl && !module.qualified_packages.empty()) {
      std::string named = state_key(value, language);
      if (named.find('.') != std::string::npos && scope.imports(named) &&
          encoding.selects_no_label(value, to_next)) {
        declared.try_emplace(named, span);
        return named;
      }
    }
    if (typed || !literal_choices || !fallback || !state_literal(value, language) ||
        !encoding.selects_no_label(value, to_next))
      return std::nullopt;
    std::string named = keys.compact(value);
    declared.try_emplace(named, span);
    return named;
  };
  // A value chosen by conditions (go ? RUN : IDLE) whose every arm is a state or the state
  // itself: its arms by the value's start, and their codes by each arm's start.
  std::map<std::uint64_t, std::vector<Arm>> split;
  Codes arm_codes;
  const auto read_arms = [&](std::vector<Arm>& arms, bool to_next) {
    Codes found;
    for (const Arm& arm : arms) {
      if (key(arm.value) == state) continue;
      if (std::optional<std::string> code = encoding.resolve(arm.value, to_next)) {
        found[arm.span.start] = std::move(*code);
        continue;
      }
      std::optional<std::string> named = unlabelled(arm.value, arm.span, to_next);
      if (!named) return false;
      found[arm.span.start] = std::move(*named);
    }
    arm_codes.merge(found);
    return true;
  };
  // A next value given outside the state's case, as an override after it (if (flush)
  // next = IDLE;) or a default other than the state itself, makes transitions no branch
  // shows: such a machine is not drawn whole.
  std::vector<source::Span> state_cases;
  if (&r != &p)
    for (const model::CaseStatement& statement : r.case_statements)
      if (key(statement.selector) == selector) state_cases.push_back(statement.span);
  const auto outside_the_case = [&](const model::Assignment& a) {
    return std::none_of(state_cases.begin(), state_cases.end(), [&](const source::Span& span) {
      return span.start <= a.span.start && a.span.end <= span.end;
    });
  };
  // A one-process machine's region is read once: a second reading finds the same codes and
  // warns about no span again.
  const model::Region* const read[] = {&r, &p};
  for (std::size_t k = 0; k < (&r == &p ? 1u : 2u); ++k) {
    const model::Region* region = read[k];
    for (std::size_t i = 0; i < region->assignments.size(); ++i) {
      const model::Assignment& a = region->assignments[i];
      const std::string target = key(a.target);
      if (target != state && target != next) continue;
      if (keys.shadowed(*region, i)) continue;
      const std::string value = key(a.value);
      if (value == state || value == next) continue;
      if (k == 0 && &r != &p && target == next && outside_the_case(a) &&
          !dont_care(a.value, language))
        resolved = false;
      const bool to_next = state != next && target == next;
      if (std::optional<std::string> code = encoding.resolve(a.value, to_next)) {
        codes[a.value_span.start] = std::move(*code);
        continue;
      }
      const std::optional<Selection> selection =
          a.value.find(',') != std::string::npos ? selection_of(tokens, a.span.start, language)
                                                 : std::nullopt;
      if (std::optional<std::vector<Arm>> arms = conditional_arms(
              a.value, a.value_span.start, language, selection ? &*selection : nullptr)) {
        if (read_arms(*arms, to_next)) {
          split.insert_or_assign(a.value_span.start, std::move(*arms));
          continue;
        }
      }
      if (std::optional<std::string> named = unlabelled(a.value, a.value_span, to_next)) {
        codes[a.value_span.start] = std::move(*named);
        continue;
      }
      if (dont_care(a.value, language)) continue;
      const bool looks_like_state =
          (a.case_branch && a.case_selector && key(*a.case_selector) == selector) ||
          state_literal(a.value, language) || known(keys.compact(a.value));
      if (!looks_like_state) continue;
      resolved = false;
      result.warnings.push_back(model::warning(
          model::codes::fsm_state_encoding,
          "Cannot resolve " + a.value + " to one state after HDL type conversion.",
          a.value_span));
    }
  }

  // A record register set whole (r <= C_REG_RESET;), or its next value in the combinational
  // process (v := C_REG_RESET;): the state its aggregate gives the element.
  if (!candidate.record.empty()) {
    const std::string_view element = std::string_view(state).substr(candidate.record.size() + 1);
    const std::string next_record = next.substr(0, next.find('.'));
    std::optional<std::size_t> position;
    if (language == lexer::Language::vhdl)
      if (const std::optional<std::string> type =
              scope.resolver().signal_type_text(candidate.record)) {
        const auto& orders = scope.resolver().scope().record_order;
        const auto order = orders.find(
            lexer::identifier_key(lexer::trim_white_space(*type), language));
        if (order != orders.end())
          for (std::size_t i = 0; i < order->second.size(); ++i)
            if (order->second[i] == element) position = i;
      }
    const auto read_whole = [&](const model::Region& region, const std::string& target,
                                const std::string& copy) {
      for (const model::Assignment& a : region.assignments) {
        if (key(a.target) != target || key(a.value) == copy) continue;
        const std::optional<std::string> given =
            element_value(module, a.value, element, tokens, language, position);
        if (!given) continue;
        if (std::optional<std::string> code = encoding.resolve(*given, false))
          codes[a.value_span.start] = std::move(*code);
      }
    };
    read_whole(p, candidate.record, candidate.record_feed);
    if (&r != &p) read_whole(r, next_record, candidate.record);
  }

  const RecordRegister record{candidate.record, candidate.record_feed, candidate.selector};
  // Generics and constants, of the unit or its packages: what may switch a reset on or off.
  const auto constant = [&](const std::string& key) {
    if (scope.declared().count(key) > 0 || scope.imports(key)) return true;
    if (module.interface)
      for (const instances::Parameter& parameter : module.interface->parameters)
        if (lexer::identifier_key(parameter.name, language) == key) return true;
    return false;
  };
  Controls found = controls(r, p, state, next, codes, scope.scalars(), language,
                            candidate.record.empty() ? nullptr : &record, constant);

  model::FsmContext context;
  context.state = state;
  context.next_state = next;
  context.selector = candidate.selector;
  context.processes = processes(module, r, p, state, next, language, keys, tokens,
                                scope.redeclared(state));
  context.controls = std::move(found.list);
  context.actions =
      actions::first_pass(module, language, tokens, state, next, context.processes,
                          candidate.selector);
  // An action in a range's branch belongs to each state the range names.
  if (encoding.has_ranges()) {
    std::vector<model::FsmAction> each;
    each.reserve(context.actions.size());
    for (model::FsmAction& action : context.actions) {
      const std::vector<std::string>* named = action.state ? encoding.range(*action.state) : nullptr;
      if (!named || named->empty()) {
        each.push_back(std::move(action));
        continue;
      }
      for (const std::string& name : *named) {
        each.push_back(action);
        each.back().state = name;
      }
    }
    context.actions = std::move(each);
  }

  // Transitions: the listed branch assignments and those of cases nested in state branches,
  // in the region's order, one edge per choice member.
  std::vector<Leaving> leaving;
  std::size_t listed = 0;
  for (std::size_t i = 0; i < r.assignments.size(); ++i) {
    if (listed < candidate.listed.size() && candidate.listed[listed] == i) {
      ++listed;
      leaving.push_back({i, r.assignments[i].guards, nullptr});
      continue;
    }
    if (key(r.assignments[i].target) != next) continue;
    std::optional<Leaving> inner = nested(r, i, selector, language);
    if (!inner) continue;
    if (keys.shadowed(r, i)) continue;
    // In the fallback branch it leaves every state the choices leave out: not drawn.
    if (!inner->choice) {
      resolved = false;
      continue;
    }
    leaving.push_back(std::move(*inner));
  }
  const std::string region_id = std::to_string(r.id);
  std::vector<model::Edge> edges;
  bool edges_valid = true;
  for (const Leaving& leaves : leaving) {
    const std::size_t i = leaves.index;
    const model::Assignment& a = r.assignments[i];
    if (keys.shadowed(r, i)) continue;
    const std::string choice =
        leaves.choice ? key(leaves.choice->value) : key(a.case_value.value_or(std::string()));
    if (fallback_choice(choice)) continue;
    std::vector<CaseMember> sources;
    if (leaves.choice)
      sources = members(leaves.choice->choice_span);
    else if (a.case_branch)
      sources = members(a.case_branch->choice_span);
    else
      sources.push_back({choice, a.span});
    // One edge per source and arm: the value itself, or each arm of a conditional value
    // under its conditions.
    const auto arms_at = split.find(a.value_span.start);
    const std::vector<Arm>* arms = arms_at != split.end() ? &arms_at->second : nullptr;
    const std::size_t arm_count = arms ? arms->size() : 1;
    const std::size_t total = sources.size() * arm_count;
    const std::string index = std::to_string(i);
    std::vector<std::string> arm_guards;
    for (std::size_t m = 0; m < arm_count; ++m) {
      const std::string& value = arms ? (*arms)[m].value : a.value;
      const source::Span value_span = arms ? (*arms)[m].span : a.value_span;
      const bool stay = key(value) == state;
      const bool undeclared = lexer::is_single_word(value, language) && !scope.declares(value) &&
                              !scope.imports(keys.compact(value)) &&
                              type_literals.count(keys.compact(value)) == 0 &&
                              unseen_labels.count(keys.compact(value)) == 0;
      std::optional<std::string> target;
      const Codes& read_codes = arms ? arm_codes : codes;
      if (const auto code = read_codes.find(value_span.start); code != read_codes.end())
        target = code->second;
      if (!target && undeclared) target = keys.compact(value);
      if (!target && !stay) {
        if (dont_care(value, language)) continue;
        resolved = false;
        continue;
      }
      const std::vector<std::string>* guards = &leaves.guards;
      if (arms) {
        arm_guards = leaves.guards;
        arm_guards.insert(arm_guards.end(), (*arms)[m].guards.begin(), (*arms)[m].guards.end());
        guards = &arm_guards;
      }
      std::vector<const std::string*> guard_keys;
      guard_keys.reserve(guards->size());
      for (const std::string& g : *guards) guard_keys.push_back(&keys.compact(g));
      const std::optional<std::string> display =
          display_guards(*guards, guard_keys, found.hidden_keys, language, "always");
      const std::string label = join_guards(*guards, language, "always");
      // Tests of the current state among the guards hold or fail per source state: a source
      // they exclude takes no edge, and for the others they say nothing.
      std::vector<const std::optional<std::pair<std::string, bool>>*> tests;
      bool testing = false;
      static const std::optional<std::pair<std::string, bool>> no_test;
      for (std::size_t g = 0; g < guards->size(); ++g) {
        const std::string* tested = nullptr;
        tests.push_back(&keys.test((*guards)[g], &tested));
        if (tested) {
          // Where the guard stands among the assignment's own: a nested edge's guards are the
          // outer ones less the state's, the inner choice's, then the same tail as its own.
          std::size_t own = g;
          bool inner_choice = false;
          if (leaves.choice) {
            const std::size_t outer = a.case_branch->outer_guards.size();
            const std::size_t tail = a.guards.size() - outer;
            const std::size_t head = leaves.guards.size() - tail;
            if (g >= leaves.guards.size()) {
              own = a.guards.size();
            } else if (g >= head) {
              own = outer + (g - head);
            } else {
              const auto found = std::find(a.guards.begin(),
                                           a.guards.begin() + static_cast<std::ptrdiff_t>(outer),
                                           (*guards)[g]);
              own = static_cast<std::size_t>(found - a.guards.begin());
              inner_choice = own == outer;
            }
          }
          if (written_before_test(
                  r, a, own, inner_choice,
                  leaves.choice ? leaves.choice->body_span
                                : a.case_branch ? a.case_branch->body_span : r.span,
                  *tested, keys, language))
            tests.back() = &no_test;
        }
        testing = testing || tests.back()->has_value();
      }
      for (std::size_t k = 0; k < sources.size(); ++k) {
        const CaseMember& source = sources[k];
        std::vector<std::string> kept;
        std::vector<const std::string*> kept_keys;
        bool excluded = false;
        if (testing) {
          for (std::size_t g = 0; g < guards->size(); ++g) {
            if (!*tests[g]) {
              kept.push_back((*guards)[g]);
              kept_keys.push_back(guard_keys[g]);
              continue;
            }
            const std::string& value = keys.compact((*tests[g])->first);
            // Only a test against a state the choices name decides anything.
            bool named = false;
            for (const CaseMember& other : sources) named = named || other.text == value;
            if (!named) {
              kept.push_back((*guards)[g]);
              kept_keys.push_back(guard_keys[g]);
              continue;
            }
            if ((value == source.text) != (*tests[g])->second) excluded = true;
          }
          if (excluded) continue;
        }
        const std::string& to = target ? *target : source.text;
        const auto from_declared = declared.find(source.text);
        const auto to_declared = declared.find(to);
        const bool valid = !undeclared && known(source.text) && known(to);
        states.try_emplace(source.text,
                           from_declared != declared.end() ? from_declared->second : source.span);
        states.try_emplace(to, to_declared != declared.end() ? to_declared->second : value_span);
        model::Edge edge;
        edge.display_label =
            testing ? display_guards(kept, kept_keys, found.hidden_keys, language, "always")
                    : display;
        edge.id = total == 1 ? text::InlineText::join({"transition:", region_id, ":", index})
                             : text::InlineText::join({"transition:", region_id, ":", index, ":",
                                                       std::to_string(k * arm_count + m)});
        edge.from = source.text;
        edge.to = to;
        edge.label = testing ? join_guards(kept, language, "always") : label;
        edge.span = a.span;
        edge.edit_span = value_span;
        edge.valid = valid;
        edges_valid = edges_valid && valid;
        edges.push_back(std::move(edge));
      }
    }
  }
  if (states.empty()) return result;
  if (unseen_used)
    for (const model::Declaration& d : module.declarations)
      if (d.name == state || (state != next && d.name == next)) {
        result.warnings.push_back(model::warning(
            model::codes::fsm_state_encoding,
            "The state codes of " + d.name +
                " are unknown: its type comes from a package that is not open.",
            d.span));
        break;
      }

  for (const model::FsmControl& control : context.controls) {
    if (!control.target) continue;
    if (const auto at = declared.find(*control.target); at != declared.end()) {
      states.try_emplace(*control.target, at->second);
    } else if (scope.imports(*control.target)) {
      // A state of a package's type that only a reset or a recovery enters stands where
      // that assignment names it, as a transition's target does.
      if (const AssignmentIndex::Place* place = scope.assignments().first(control.span))
        states.try_emplace(*control.target, scope.assignments().assignment(*place).value_span);
    }
  }

  // A state named through its package (pkg::IDLE) is shown as its package writes it.
  for (const auto& state_entry : states) {
    const std::string& name = state_entry.first;
    const std::size_t colons = name.find("::");
    if (colons == std::string::npos || spellings.count(name) > 0) continue;
    for (const model::Shared<model::ImportedPackage>& package : module.qualified_packages) {
      if (name.compare(0, colons, package->name) != 0 || package->name.size() != colons) continue;
      const std::string_view member = std::string_view(name).substr(colons + 2);
      for (const model::ImportedMember& m : package->members)
        if (m.key == member && m.type_text != "type") spellings.emplace(name, m.spelling);
    }
  }

  model::Graphic view;
  view.spellings = std::move(spellings);
  view.id = "fsm:" + region_id + ":" + state;
  const auto spelled = view.spellings.find(state);
  view.title = module.display_name() + " \u00b7 " +
               (spelled != view.spellings.end() ? spelled->second : state);
  view.kind = "fsm";
  view.span = r.span;
  view.nodes.reserve(states.size());
  for (const auto& [name, span] : states) {
    model::ViewNode node;
    node.id = name;
    node.label = name;
    node.kind = "state";
    node.span = span;
    view.nodes.push_back(std::move(node));
  }
  view.edges = std::move(edges);
  // A region whose only unread text is macros used as names or called in assigned values is
  // whole once the unit defines each of them for certain, as a constant or a macro taking
  // arguments.
  const auto whole = [&](const model::Region& region) {
    if (region.complete) return true;
    if (region.macros.empty()) return false;
    const encoding::Scope& constants = scope.resolver().scope();
    return std::all_of(region.macros.begin(), region.macros.end(), [&](const std::string& use) {
      return use.back() == '(' ? constants.macro_calls.count(use) > 0
                               : constants.definitions.count(use) > 0;
    });
  };
  view.complete = whole(r) && whole(p) && resolved && !delayed(r) && !delayed(p) && edges_valid;
  view.fsm = std::move(context);
  // Without interrupts the step changes nothing but the actions.
  if (first_actions && scope.interrupts().empty() && scope.read_concurrently(state))
    *first_actions = view.fsm->actions;
  if (completed) complete(scope, r, view);
  result.view = std::move(view);
  return result;
}

void complete(ModuleScope& scope, const model::Region& region, model::Graphic& view) {
  if (!view.fsm) return;
  actions::project(view, scope.assignments(), scope.language(), scope.tokens(),
                   scope.redeclared(view.fsm->state));
  // Copies: the step may rewrite the machine record the keys stand in.
  const std::string state = view.fsm->state;
  const std::string next = view.fsm->next_state;
  interrupts::add(view, scope.module(), region, state, next, scope.interrupts(), scope.tokens(),
                  scope.language());
}

}  // namespace hdl_engine::fsm::machine
