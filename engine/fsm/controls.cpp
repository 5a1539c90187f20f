// Control recognition: the edges of the register process, the guarded entries into states
// that lie outside the case statement, the common conditions of every register update, and
// the default branch.
#include "engine/fsm/controls.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "engine/fsm/primitives.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::fsm {
namespace {

using Pair = std::pair<std::string, std::string>;  // (signal, edge)

bool is_one_of(const std::string& word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The (signal, level) a single guard tests: w, !w, ~w (of a scalar: the same), not w, or w
// compared with a one or a zero.
std::optional<Pair> candidate_of(const std::vector<std::string>& w) {
  if (w.size() == 1) return Pair{w[0], "rising"};
  if (w.size() == 2 && (w[0] == "!" || w[0] == "~" || w[0] == "not")) return Pair{w[1], "falling"};
  if (w.size() == 3 && is_one_of(w[1], {"==", "===", "="})) {
    std::string level = w[2];
    for (char& c : level)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_one_of(level, {"1", "'1'", "1'b1", "1'd1"})) return Pair{w[0], "rising"};
    if (is_one_of(level, {"0", "'0'", "1'b0", "1'd0"})) return Pair{w[0], "falling"};
  }
  return std::nullopt;
}

// A guard's words; a member of an interface port (!bus.rst_n) is one signal.
std::vector<std::string> guard_words(const std::string& guard, lexer::Language language) {
  std::vector<std::string> w = words(guard, language);
  if (language == lexer::Language::sv) w = dotted_names(std::move(w));
  return w;
}

std::optional<Pair> reset_candidate(const std::string& guard, lexer::Language language) {
  return candidate_of(guard_words(guard, language));
}

// The words without brackets that enclose them all: (rst_n = '0') reads as rst_n = '0'.
std::vector<std::string> unbracketed(std::vector<std::string> w) {
  while (w.size() >= 2 && w.front() == "(" && w.back() == ")") {
    int depth = 0;
    bool whole = true;
    for (std::size_t i = 0; i < w.size() && whole; ++i) {
      if (w[i] == "(") ++depth;
      if (w[i] == ")" && --depth == 0 && i + 1 < w.size()) whole = false;
    }
    if (!whole) break;
    w = std::vector<std::string>(w.begin() + 1, w.end() - 1);
  }
  return w;
}

// A test of constants alone (G_ASYNC, not G_ASYNC, G_ASYNC = true): the same in every cycle,
// so it chooses whether the other half of a conjunction is the reset, never when it fires.
bool fixed_test(const std::vector<std::string>& w, const std::set<std::string>& scalars,
                const std::function<bool(const std::string&)>& constant) {
  bool named = false;
  for (const std::string& word : w) {
    if (is_one_of(word, {"(", ")", "not", "!", "=", "==", "/=", "!=", "true", "false", "1",
                         "0", "1'b1", "1'b0"}))
      continue;
    if (scalars.count(word) || !constant(word)) return false;
    named = true;
  }
  return named;
}

// The reset a guard tests, alone or beside a test of constants that switches it on or off
// (if G_ASYNC_RST and rst_n = '0' then): the constant half is the same in every cycle.
std::optional<Pair> gated_reset_candidate(const std::string& guard, lexer::Language language,
                                          const std::set<std::string>& scalars,
                                          const std::function<bool(const std::string&)>& constant) {
  const std::vector<std::string> all = guard_words(guard, language);
  if (std::optional<Pair> plain = candidate_of(all)) return plain;
  const std::vector<std::string> w = unbracketed(all);
  const std::string_view conjunction = language == lexer::Language::vhdl ? "and" : "&&";
  std::optional<std::size_t> split;
  int depth = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == "(") ++depth;
    if (w[i] == ")") --depth;
    // Any other operator of a conjunction's level makes the halves no conjunction's halves.
    if (depth == 0 && (is_one_of(w[i], {"or", "xor", "nand", "nor", "xnor", "||", "?"}) ||
                       (w[i] == conjunction && split)))
      return std::nullopt;
    if (depth == 0 && w[i] == conjunction) split = i;
  }
  if (!split) return std::nullopt;
  const std::vector<std::string> left = unbracketed({w.begin(), w.begin() + *split});
  const std::vector<std::string> right = unbracketed({w.begin() + *split + 1, w.end()});
  const auto reset_of = [&](const std::vector<std::string>& half,
                            const std::vector<std::string>& other) -> std::optional<Pair> {
    std::optional<Pair> found = candidate_of(half);
    if (found && !fixed_test(other, scalars, constant)) found.reset();
    return found;
  };
  if (std::optional<Pair> found = reset_of(right, left)) return found;
  return reset_of(left, right);
}

// @(posedge clk iff en or negedge rst_n): the clock edge counts only while en holds, which
// makes en an enable of every clocked update. The condition as written, or nothing.
std::optional<std::string> clock_qualifier(std::string_view context, const Pair& clock) {
  struct Piece {
    std::string_view text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  std::vector<Piece> pieces;
  for (std::uint64_t position = 0; position < context.size();) {
    const lexer::Lexeme lexeme = lexer::scan(context, position, lexer::Language::sv);
    if (lexeme.kind != lexer::Kind::comment && lexeme.kind != lexer::Kind::space)
      pieces.push_back({context.substr(position, lexeme.end - position), position, lexeme.end});
    position = lexeme.end;
  }
  const std::string_view edge = clock.second == "rising" ? "posedge" : "negedge";
  for (std::size_t i = 0; i + 3 < pieces.size(); ++i) {
    if (pieces[i].text != edge || pieces[i + 1].text != clock.first || pieces[i + 2].text != "iff")
      continue;
    int depth = 0;
    std::size_t last = i + 3;
    for (std::size_t j = i + 3; j < pieces.size(); ++j) {
      const std::string_view t = pieces[j].text;
      if (t == "(" || t == "[" || t == "{") {
        ++depth;
      } else if (t == ")" || t == "]" || t == "}") {
        if (depth == 0) break;
        --depth;
      } else if (depth == 0 && (t == "or" || t == ",")) {
        break;
      }
      last = j + 1;
    }
    if (last == i + 3) return std::nullopt;
    return std::string(
        context.substr(pieces[i + 3].start, pieces[last - 1].end - pieces[i + 3].start));
  }
  return std::nullopt;
}

}  // namespace

std::set<std::string> scalar_signals(const model::Module& module, lexer::Language language) {
  std::set<std::string> out;
  for (const model::Declaration& d : module.declarations)
    if ((d.kind == "port" || d.kind == "signal") && !d.width)
      out.insert(lexer::expression_key(d.name, language));
  out.insert(module.interface_scalars.begin(), module.interface_scalars.end());
  return out;
}

Controls controls(const model::Region& region, const model::Region& register_process,
                  const std::string& state, const std::string& next, const Codes& codes,
                  const std::set<std::string>& scalars, lexer::Language language,
                  const RecordRegister* record,
                  const std::function<bool(const std::string&)>& constant) {
  const bool vhdl = language == lexer::Language::vhdl;
  const model::Region& p = register_process;
  const auto key = [&](const std::string& text) { return lexer::expression_key(text, language); };

  std::vector<const model::Assignment*> registers;
  // The register's own assignments, the state (or, for a record register, the whole record)
  // as their target.
  const auto registered = [&](const model::Assignment& a) {
    const std::string target = key(a.target);
    return target == state || (record && target == record->record);
  };
  for (const model::Assignment& a : p.assignments) {
    if (record && key(a.target) == record->record) {
      if (key(a.value) == record->feed) registers.push_back(&a);
      continue;
    }
    if (key(a.target) != state) continue;
    const bool updates = state == next ? a.case_selector && key(*a.case_selector) == state
                                       : key(a.value) == next;
    if (updates) registers.push_back(&a);
  }

  // 1. The edges the register process is clocked or reset on.
  std::set<Pair> edges;
  // The register's assignments mostly repeat one guard (rising_edge(clk)): each text is read
  // once, as adding its edges again adds nothing.
  std::set<std::string_view> read;
  const auto add_events = [&](const std::string& text) {
    if (!read.insert(text).second) return;
    for (EdgeEvent& e : events(text, language))
      if (scalars.count(e.signal)) edges.emplace(std::move(e.signal), std::move(e.edge));
  };
  if (vhdl) {
    for (const model::Assignment* a : registers)
      for (const std::string& guard : a->guards) add_events(guard);
    for (const model::CaseStatement& statement : p.case_statements)
      if (key(statement.selector) == state)
        for (const std::string& guard : statement.outer_guards) add_events(guard);
  } else {
    add_events(p.context);
  }

  // 2. Resets and entries: guarded assignments of a state outside the case statement.
  Controls out;
  // Per control, the assignment it stands for: the one whose span is the control's.
  std::vector<const model::Assignment*> sources;
  std::vector<std::string> control_guards;
  std::vector<std::string> sensitivity;
  if (vhdl) sensitivity = words(p.context, language);
  for (const model::Assignment& a : p.assignments) {
    const auto code = codes.find(a.value_span.start);
    if (code == codes.end() || !registered(a) || a.case_selector || a.guards.empty())
      continue;
    model::FsmControl control;
    control.label = join_guards(a.guards, language, "");
    control.target = code->second;
    control.span = a.span;
    control.kind = "entry";
    if (a.guards.size() == 1) {
      const std::optional<Pair> candidate =
          constant ? gated_reset_candidate(a.guards[0], language, scalars, constant)
                   : reset_candidate(a.guards[0], language);
      if (candidate && scalars.count(candidate->first)) {
        bool reset = false;
        if (vhdl) {
          const bool listed = std::find(sensitivity.begin(), sensitivity.end(),
                                        candidate->first) != sensitivity.end();
          const bool edged = std::any_of(edges.begin(), edges.end(), [&](const Pair& e) {
            return e.first == candidate->first;
          });
          reset = listed && !edged && !edges.empty();
        } else {
          reset = edges.erase(*candidate) > 0;
        }
        if (reset) {
          control.kind = "reset";
          control.edge = candidate->second;
        }
      }
    }
    out.list.push_back(std::move(control));
    sources.push_back(&a);
    for (const std::string& guard : a.guards)
      if (!pure_event(guard, language)) control_guards.push_back(compact(guard, language));
  }

  // A record machine's next value set whole under a condition in the combinational process
  // (if rst = '1' then v := C_RESET; end if;): the register takes that state at the next
  // clock, an entry as a synchronous reset is.
  if (record && &region != &p) {
    const std::string next_record = next.substr(0, next.find('.'));
    for (const model::Assignment& a : region.assignments) {
      if (a.case_selector || a.guards.empty() || key(a.target) != next_record) continue;
      const auto code = codes.find(a.value_span.start);
      if (code == codes.end()) continue;
      model::FsmControl control;
      control.kind = "entry";
      control.label = join_guards(a.guards, language, "");
      control.target = code->second;
      control.span = a.span;
      out.list.push_back(std::move(control));
      sources.push_back(&a);
    }
  }

  // 3. The clock: the one edge left.
  std::optional<Pair> clock;
  if (edges.size() == 1) {
    clock = *edges.begin();
    model::FsmControl control;
    control.kind = "clock";
    control.label = clock->first;
    control.edge = clock->second;
    control.span = p.span;
    out.list.insert(out.list.begin(), std::move(control));
    sources.insert(sources.begin(), nullptr);
  }

  // 4. Enables: conditions every register update shares.
  if (clock && !registers.empty()) {
    const model::Assignment& first = *registers.front();
    if (!vhdl)
      if (std::optional<std::string> qualifier = clock_qualifier(p.context, *clock)) {
        model::FsmControl control;
        control.kind = "enable";
        control.span = first.span;
        out.hidden_keys.insert(compact(*qualifier, language));
        control.label = std::move(*qualifier);
        out.list.push_back(std::move(control));
        sources.push_back(nullptr);
      }
    for (const std::string& guard : first.guards) {
      const std::string c = compact(guard, language);
      const bool common = std::all_of(registers.begin(), registers.end(), [&](const auto* a) {
        return std::any_of(a->guards.begin(), a->guards.end(),
                           [&](const std::string& g) { return compact(g, language) == c; });
      });
      if (!common) continue;
      const std::optional<EdgeEvent> event = pure_event(guard, language);
      if (event && event->signal == clock->first && event->edge == clock->second) {
        out.clock_keys.insert(c);
        out.hidden_keys.insert(c);
        continue;
      }
      const bool negated = std::any_of(control_guards.begin(), control_guards.end(),
                                       [&](const std::string& g) {
                                         return c == "!(" + g + ")" || c == "not(" + g + ")";
                                       });
      if (negated) {
        out.hidden_keys.insert(c);
        continue;
      }
      if (!events(guard, language).empty()) continue;
      model::FsmControl control;
      control.kind = "enable";
      control.label = guard;
      control.span = first.span;
      out.list.push_back(std::move(control));
      sources.push_back(nullptr);
      out.hidden_keys.insert(c);
    }
  }

  // 5. Recoveries: the default branch of the case statement.
  for (std::size_t i = 0; i < region.assignments.size(); ++i) {
    const model::Assignment& a = region.assignments[i];
    if (!a.case_selector || !a.case_value) continue;
    if (const std::string selector = key(*a.case_selector);
        selector != state && !(record && !record->selector.empty() && selector == record->selector))
      continue;
    const std::string choice = key(*a.case_value);
    if ((choice != "others" && choice != "default") || key(a.target) != next) continue;
    const auto code = codes.find(a.value_span.start);
    if (code == codes.end() || unconditionally_shadowed(region, i, language)) continue;
    model::FsmControl control;
    control.kind = "recovery";
    control.label = join_guards(a.guards, language, "otherwise");
    if (a.case_branch)
      control.recovery = model::FsmRecovery{*a.case_selector, a.case_branch->case_kind,
                                            a.case_branch->fallback_choices, choice,
                                            a.case_branch->choice_span};
    control.target = code->second;
    control.span = a.span;
    out.list.push_back(std::move(control));
    sources.push_back(&a);
  }

  // 6. What the diagram shows of each guarded control.
  for (std::size_t k = 0; k < out.list.size(); ++k) {
    model::FsmControl& control = out.list[k];
    const model::Assignment* a = sources[k];
    if (!control.target || !a) continue;
    const bool recovery = control.kind == "recovery";
    control.display_label =
        display_guards(a->guards, recovery ? out.hidden_keys : out.clock_keys, language,
                       recovery ? "" : "always");
  }
  return out;
}

}  // namespace hdl_engine::fsm
