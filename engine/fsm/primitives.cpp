// Case and event primitives: each lexes only the short text it is given, or bisects the
// document's token list, and keeps no state.
#include "engine/fsm/primitives.hpp"

#include <algorithm>
#include <utility>

#include "engine/declarations/brackets.hpp"
#include "engine/lexer/choices.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::fsm {

namespace {

using lexer::significant;

// One token of a short text lexed on its own.
struct Piece {
  // Offsets count from the start of the short text that was lexed, not from the start of the
  // document.
  lexer::Kind kind;
  std::uint64_t start;
  std::uint64_t end;
};

// Calls `take` with each significant token of the text, read as a fresh lexing of the text
// alone reads it, without building a token list.
template <class Take>
void each_significant(std::string_view text, lexer::Language language, Take take) {
  for (std::uint64_t position = 0; position < text.size();) {
    const lexer::Lexeme lexeme = lexer::scan(text, position, language);
    if (lexeme.kind != lexer::Kind::comment && lexeme.kind != lexer::Kind::space)
      take(Piece{lexeme.kind, position, lexeme.end});
    position = lexeme.end;
  }
}

// A word that may name a signal or an interface port (not an operator, number or string).
bool is_name(std::string_view word) {
  if (word.empty()) return false;
  const char c = word.front();
  return c == '_' || c == '\\' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string key_of(std::string_view text, const Piece& piece, lexer::Language language) {
  const std::string_view t = text.substr(piece.start, piece.end - piece.start);
  return piece.kind == lexer::Kind::word ? lexer::identifier_key(t, language) : std::string(t);
}

// rising_edge ( s ) or falling_edge ( s ) at words[i..i+3].
std::optional<EdgeEvent> edge_call(const std::vector<std::string>& w, std::size_t i) {
  // The length test comes first so that the fixed offsets stay inside the list. The signal has to
  // be a single word: rising_edge(bus.clk) has "." where ")" is expected and gives nothing.
  if (i + 4 > w.size() || w[i + 1] != "(" || w[i + 3] != ")") return std::nullopt;
  if (w[i] == "rising_edge") return EdgeEvent{w[i + 2], "rising"};
  if (w[i] == "falling_edge") return EdgeEvent{w[i + 2], "falling"};
  return std::nullopt;
}

// The classic clock test at words[i..i+6]: s ' event and s = '1' (a rising edge; '0' a
// falling one), or the same two tests the other way round. The length it covers, 0 for none.
std::size_t tick_event(const std::vector<std::string>& w, std::size_t i,
                       std::optional<EdgeEvent>& out) {
  if (i + 7 > w.size() || w[i + 3] != "and") return 0;
  const auto tick = [&](std::size_t at) { return w[at + 1] == "'" && w[at + 2] == "event"; };
  const auto level = [&](std::size_t at) -> const char* {
    if (w[at + 1] != "=") return nullptr;
    if (w[at + 2] == "'1'") return "rising";
    if (w[at + 2] == "'0'") return "falling";
    return nullptr;
  };
  const char* edge = nullptr;
  // Offsets 0 to 2 hold one test, 3 the "and", 4 to 6 the other. For clk'event and clk = '1' the
  // event test is at 0 and the level at 4; the other order swaps them.
  if (tick(i)) edge = level(i + 4);
  else if (tick(i + 4)) edge = level(i);
  if (edge == nullptr || w[i] != w[i + 4]) return 0;
  out = EdgeEvent{w[i], edge};
  return 7;
}

// Whether an operator that binds weaker than a logical and stands outside every bracket.
bool loose(std::string_view guard, lexer::Language language) {
  // Most guards hold none of these operators anywhere: no need to lex them.
  if (language == lexer::Language::vhdl) {
    bool maybe = false;
    for (std::size_t i = 0; i + 1 < guard.size() && !maybe; ++i) {
      // Setting bit 0x20 folds ASCII capitals to small letters. The pair "or" occurs in or, nor,
      // xor and xnor, and "na" in nand; a name such as "error" also passes, which only costs the
      // lexing below.
      const char a = static_cast<char>(guard[i] | 0x20), b = static_cast<char>(guard[i + 1] | 0x20);
      maybe = (a == 'o' && b == 'r') || (a == 'n' && b == 'a');
    }
    if (!maybe) return false;
  } else if (guard.find_first_of("|?") == std::string_view::npos) {
    return false;
  }
  // Only operators at depth 0 count: "a or b" is loose, "a and (b or c)" is not. The same holds
  // for "||" and "?" in SystemVerilog; a single "|" passes the quick test above but is not
  // counted.
  int depth = 0;
  bool found = false;
  each_significant(guard, language, [&](const Piece& piece) {
    const std::string_view t = guard.substr(piece.start, piece.end - piece.start);
    if (t == "(" || t == "[" || t == "{") ++depth;
    else if (t == ")" || t == "]" || t == "}") --depth;
    else if (depth == 0 && !found) {
      if (language == lexer::Language::vhdl)
        found = piece.kind == lexer::Kind::word &&
                (lexer::same_identifier(t, "or", language) ||
                 lexer::same_identifier(t, "nor", language) ||
                 lexer::same_identifier(t, "xor", language) ||
                 lexer::same_identifier(t, "xnor", language) ||
                 lexer::same_identifier(t, "nand", language));
      else
        found = t == "||" || t == "?";
    }
  });
  return found;
}

// The guards joined with " ∧ "; alone, a guard needs no parentheses.
std::string joined(const std::vector<const std::string*>& guards, lexer::Language language) {
  std::size_t size = 0;
  // Seven bytes a guard cover the separator, five bytes in UTF-8, and a pair of parentheses.
  for (const std::string* guard : guards) size += guard->size() + 7;
  std::string out;
  out.reserve(size);
  for (const std::string* guard : guards) {
    if (!out.empty()) out += " \u2227 ";
    const bool wrap = guards.size() > 1 && loose(*guard, language);
    if (wrap) out += '(';
    out += *guard;
    if (wrap) out += ')';
  }
  return out;
}

}  // namespace

std::pair<std::size_t, std::size_t> overlapping_tokens(const lexer::TokenList& tokens, std::uint64_t start,
                                                       std::uint64_t end) {
  // The list's own position search, which reads the runs' tokens in place: reading the list by
  // index at every step of a bisection finds the token's run again each time.
  std::size_t first = tokens.first_from(start);
  // The token before the found position may begin ahead of `start` and still reach past it, as one
  // over bytes 3 to 8 does for a start of 5, so the range has to take it in.
  if (first > 0 && tokens[first - 1].span.end > start) {
    --first;
  } else {
    // A token without bytes at the start overlaps nothing.
    while (first < tokens.size() && tokens[first].span.end <= start) ++first;
  }
  return {first, tokens.first_from(end)};
}

std::vector<std::string> words(std::string_view text, lexer::Language language) {
  std::vector<std::string> out;
  each_significant(text, language,
                   [&](const Piece& piece) { out.push_back(key_of(text, piece, language)); });
  return out;
}

// Gives the text that joining words() would give, but appends to one string instead of building a
// list. Since no blank is kept, "not a" becomes "nota": the key is for comparing, not for lexing
// again.
std::string state_key(std::string_view text, lexer::Language language) {
  std::string out;
  out.reserve(text.size());
  each_significant(text, language, [&](const Piece& piece) {
    if (piece.kind == lexer::Kind::word)
      lexer::append_identifier_key(out, text.substr(piece.start, piece.end - piece.start), language);
    else
      out.append(text.substr(piece.start, piece.end - piece.start));
  });
  return out;
}

std::optional<std::pair<std::string, std::string>> discrete_range(std::string_view text) {
  constexpr lexer::Language vhdl = lexer::Language::vhdl;
  int depth = 0;
  std::optional<Piece> direction;
  bool several = false;
  each_significant(text, vhdl, [&](const Piece& piece) {
    const std::string_view t = text.substr(piece.start, piece.end - piece.start);
    if (t == "(") ++depth;
    if (t == ")") --depth;
    if (depth != 0 || piece.kind != lexer::Kind::word) return;
    if (!lexer::same_identifier(t, "to", vhdl) && !lexer::same_identifier(t, "downto", vhdl))
      return;
    // Recorded before `direction` is overwritten, so that a second "to" or "downto" outside
    // parentheses makes the text no range.
    several = several || direction.has_value();
    direction = piece;
  });
  if (!direction || several || depth != 0) return std::nullopt;
  const std::string_view left = lexer::trim_white_space(text.substr(0, direction->start));
  const std::string_view right = lexer::trim_white_space(text.substr(direction->end));
  if (left.empty() || right.empty()) return std::nullopt;
  const bool down = lexer::same_identifier(
      text.substr(direction->start, direction->end - direction->start), "downto", vhdl);
  // "7 downto 4" has 7 on the left, and the swap returns 4 and 7, the same pair as "4 to 7".
  return down ? std::pair{std::string(right), std::string(left)}
              : std::pair{std::string(left), std::string(right)};
}

std::optional<std::pair<std::string, std::string>> range_bounds(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
  const std::string_view inside = text.substr(1, text.size() - 2);
  int depth = 0;
  std::optional<std::size_t> colon;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    // A text can begin and end with brackets that do not match each other: "[1:2],[3:4]" leaves
    // "1:2],[3:4", where the depth falls to -1 at the first "]".
    if (depth < 0) return std::nullopt;
    // A colon inside inner brackets belongs to a bound: "[a[3:0]:7]" gives "a[3:0]" and "7".
    if (c == ':' && depth == 0) {
      // "::" qualifies a name; a second bound separator makes it no range.
      if (i + 1 < inside.size() && inside[i + 1] == ':') {
        ++i;
        continue;
      }
      if (colon) return std::nullopt;
      colon = i;
    }
  }
  if (!colon || depth != 0) return std::nullopt;
  return std::make_pair(std::string(inside.substr(0, *colon)),
                        std::string(inside.substr(*colon + 1)));
}

std::vector<CaseMember> case_members(source::Span span, const lexer::TokenList& tokens,
                                     lexer::Language language) {
  const auto [first, last] = overlapping_tokens(tokens, span.start, span.end);
  std::vector<lexer::Token> kept;
  for (std::size_t i = first; i < last; ++i) {
    lexer::Token token = tokens[i];
    if (significant(token)) kept.push_back(token);
  }
  const std::string_view separator = language == lexer::Language::vhdl ? "|" : ",";
  const declarations::Separated split = declarations::separated(kept, separator);
  std::vector<CaseMember> out;
  for (const declarations::Part& part : split.parts) {
    if (part.first >= part.end) continue;
    CaseMember member;
    for (std::size_t i = part.first; i < part.end; ++i) member.text += kept[i].key(language);
    // The span runs from the member's first token to its last and so takes in blanks and comments
    // between them, which the joined text lacks.
    member.span = {kept[part.first].span.start, kept[part.end - 1].span.end};
    out.push_back(std::move(member));
  }
  return out;
}

bool state_literal(std::string_view text, lexer::Language language) {
  Piece t[2] = {};
  std::size_t count = 0;
  each_significant(text, language, [&](const Piece& piece) {
    // Stores the first two tokens but goes on counting, so that a text of three or more is told
    // apart from one of two.
    if (count < 2) t[count] = piece;
    ++count;
  });
  const auto text_of = [&](const Piece& piece) {
    return text.substr(piece.start, piece.end - piece.start);
  };
  if (count == 1) return t[0].kind == lexer::Kind::number || t[0].kind == lexer::Kind::string;
  if (count != 2) return false;
  if ((text_of(t[0]) == "+" || text_of(t[0]) == "-") && t[1].kind == lexer::Kind::number)
    return true;
  // A bit string may arrive as two tokens; they must touch, so x"0F" is a literal while x "0F" is
  // not.
  if (language != lexer::Language::vhdl || t[0].kind != lexer::Kind::word ||
      t[1].kind != lexer::Kind::string || t[0].end - t[0].start != 1 || t[1].start != t[0].end)
    return false;
  const char prefix = static_cast<char>(text[t[0].start] | 0x20);
  return prefix == 'b' || prefix == 'o' || prefix == 'x' || prefix == 'd';
}

std::optional<EdgeEvent> pure_event(std::string_view text, lexer::Language language) {
  if (language != lexer::Language::vhdl) return std::nullopt;
  std::vector<std::string> w = words(text, language);
  std::size_t begin = 0;
  std::size_t end = w.size();
  // Takes off one outer pair at a time, and only when the first "(" closes at the last ")". In
  // "(a) and (b)" the depth is back to 0 at the first ")", so nothing is stripped.
  while (end - begin >= 2 && w[begin] == "(" && w[end - 1] == ")") {
    int depth = 0;
    bool enclosing = true;
    for (std::size_t i = begin; i + 1 < end && enclosing; ++i) {
      if (w[i] == "(") ++depth;
      else if (w[i] == ")") --depth;
      enclosing = depth >= 1;
    }
    if (!enclosing) break;
    ++begin;
    --end;
  }
  // The exact lengths keep out everything but the bare edge test: "rising_edge(clk) and en" has
  // six words and gives nothing.
  if (end - begin != 4 && end - begin != 7) return std::nullopt;
  const std::vector<std::string> inner(w.begin() + static_cast<std::ptrdiff_t>(begin),
                                       w.begin() + static_cast<std::ptrdiff_t>(end));
  if (inner.size() == 4) return edge_call(inner, 0);
  std::optional<EdgeEvent> event;
  tick_event(inner, 0, event);
  return event;
}

std::vector<EdgeEvent> events(std::string_view text, lexer::Language language) {
  std::vector<std::string> w = words(text, language);
  std::vector<EdgeEvent> out;
  if (language == lexer::Language::vhdl) {
    // One such word anywhere drops every edge of the text, because under these operators the
    // condition can hold without the edge.
    for (const std::string& word : w)
      if (word == "or" || word == "not" || word == "xor") return {};
    for (std::size_t i = 0; i < w.size(); ++i) {
      std::optional<EdgeEvent> event = edge_call(w, i);
      if (!event) {
        const std::size_t length = tick_event(w, i, event);
        // The loop adds one more, so after a test of seven words at 0 the reading resumes at 7.
        if (length > 0) i += length - 1;
      }
      if (event) out.push_back(std::move(*event));
    }
    return out;
  }
  // Names are joined first so that the word after posedge is the whole "bus.clk" and not just
  // "bus".
  const std::vector<std::string> names = dotted_names(std::move(w));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i] == "posedge") out.push_back({names[i + 1], "rising"});
    else if (names[i] == "negedge") out.push_back({names[i + 1], "falling"});
  }
  return out;
}

std::vector<std::string> dotted_names(std::vector<std::string> words) {
  if (std::find(words.begin(), words.end(), ".") == words.end()) return words;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Compares with the last word kept, which may itself be a joined name: "a", ".", "b", ".", "c"
    // grows to "a.b" and then to "a.b.c". A "." next to a bracket, a number or the end of the list
    // stays a word of its own.
    const bool joins = kept > 0 && words[i] == "." && i + 1 < words.size() &&
                       is_name(words[kept - 1]) && is_name(words[i + 1]);
    if (joins) {
      words[kept - 1] += '.';
      words[kept - 1] += words[i + 1];
      ++i;
    } else {
      if (kept != i) words[kept] = std::move(words[i]);
      ++kept;
    }
  }
  words.resize(kept);
  return words;
}

std::optional<std::string> display_guards(const std::vector<std::string>& guards,
                                          const std::set<std::string>& hidden,
                                          lexer::Language language, std::string_view fallback) {
  std::vector<std::string> keys;
  keys.reserve(guards.size());
  for (const std::string& guard : guards) keys.push_back(state_key(guard, language));
  std::vector<const std::string*> given;
  given.reserve(keys.size());
  // All keys are in place before their addresses are taken, so no growth of the vector can leave
  // `given` with dangling pointers.
  for (const std::string& key : keys) given.push_back(&key);
  return display_guards(guards, given, hidden, language, fallback);
}

// Reads keys[i] for every guard without a check, so `keys` needs a non-null entry for each one.
std::optional<std::string> display_guards(const std::vector<std::string>& guards,
                                          const std::vector<const std::string*>& keys,
                                          const std::set<std::string>& hidden,
                                          lexer::Language language, std::string_view fallback) {
  std::vector<const std::string*> kept;
  for (std::size_t i = 0; i < guards.size(); ++i)
    if (hidden.count(*keys[i]) == 0) kept.push_back(&guards[i]);
  // With nothing hidden, the empty result says that no new text is needed. An empty guard list
  // ends here too and gives none, not the fallback.
  if (kept.size() == guards.size()) return std::nullopt;
  if (kept.empty()) return std::string(fallback);
  return joined(kept, language);
}

std::string join_guards(const std::vector<std::string>& guards, lexer::Language language,
                        std::string_view none) {
  if (guards.empty()) return std::string(none);
  std::vector<const std::string*> all;
  all.reserve(guards.size());
  for (const std::string& guard : guards) all.push_back(&guard);
  return joined(all, language);
}

bool unconditionally_shadowed(const model::Region& region, std::size_t index,
                              lexer::Language language) {
  const auto& assignments = region.assignments;
  if (index + 1 >= assignments.size()) return false;
  const model::Assignment& p = assignments[index];
  if (!p.case_branch) return false;
  const std::string target = lexer::expression_key(p.target, language);
  for (std::size_t i = index + 1; i < assignments.size(); ++i) {
    const model::Assignment& q = assignments[i];
    // The two spans together identify the branch: the selector span tells which case statement it
    // is, the body span which choice within it.
    if (!q.case_branch || q.case_branch->selector_span != p.case_branch->selector_span ||
        q.case_branch->body_span != p.case_branch->body_span)
      continue;
    // Guards equal to the branch's outer guards mean that no further condition stands inside it:
    // after "if (go) next = RUN;" a plain "next = IDLE;" in the same branch overrides it, while
    // one under its own if does not.
    if (q.guards != q.case_branch->outer_guards || q.op != p.op) continue;
    if (!lexer::is_single_word(q.value, language)) continue;
    if (lexer::expression_key(q.target, language) == target) return true;
  }
  return false;
}

std::optional<NestedBranch> nested_branch(const model::Region& region,
                                          const model::Assignment& a, std::string_view selector,
                                          lexer::Language language) {
  if (!a.case_branch || !a.case_selector || !a.case_value) return std::nullopt;
  const bool vhdl = language == lexer::Language::vhdl;
  const auto fallback = [&](const std::string& value) {
    const std::string key = lexer::expression_key(value, language);
    return key == "others" || key == "default";
  };
  for (const model::CaseStatement& statement : region.case_statements) {
    // Passes over the assignment's own innermost case, then asks that the statement enclose the
    // assignment and be written over `selector`.
    if (statement.selector_span == a.case_branch->selector_span ||
        !(statement.span.start <= a.span.start && a.span.end <= statement.span.end) ||
        lexer::expression_key(statement.selector, language) != selector)
      continue;
    for (const model::CaseChoice& choice : statement.choices) {
      if (!(choice.body_span.start <= a.span.start && a.span.end <= choice.body_span.end))
        continue;
      NestedBranch out;
      out.choice = &choice;
      out.statement = &statement;
      out.fallback = fallback(choice.value);
      // The branch's condition stands among the inner case's outer guards; a default or
      // others branch adds none.
      const std::vector<std::string>& outer = a.case_branch->outer_guards;
      // From here on the branch is known; returning without `guards` says that the guard list
      // could not be rebuilt. This test also keeps the copy out of a.guards below in range.
      if (outer.size() > a.guards.size()) return out;
      // `at` stays at the end for a default or others branch, so the loop below drops nothing;
      // otherwise it marks the one guard to leave out, found by its exact text.
      auto at = outer.end();
      if (!out.fallback) {
        const std::string branch = lexer::choice_condition(
            statement.selector, choice.value, statement.case_kind, language, statement.inside);
        at = std::find(outer.begin(), outer.end(), branch);
        if (at == outer.end()) return out;
      }
      // With the outer guard "state == RUN", the inner choice "go == 1'b1" and an own condition
      // "en", the result is "go == 1'b1", "en".
      std::vector<std::string> guards;
      for (auto g = outer.begin(); g != outer.end(); ++g)
        if (g != at) guards.push_back(*g);
      const std::string& inner = *a.case_selector;
      const std::string_view kind = a.case_branch->case_kind;
      const bool inside = a.case_branch->inside;
      if (!fallback(*a.case_value)) {
        guards.push_back(lexer::choice_condition(inner, *a.case_value, kind, language, inside));
      } else {
        // The inner default holds when each other choice fails, so each of them adds a negated
        // guard, such as "!(go == 1'b1)".
        for (const std::string& other : a.case_branch->fallback_choices)
          guards.push_back((vhdl ? "not (" : "!(") +
                           lexer::choice_condition(inner, other, kind, language, inside) + ")");
      }
      // a.guards begins with the outer guards, which were handled above; what follows them are the
      // assignment's own conditions.
      guards.insert(guards.end(), a.guards.begin() + static_cast<std::ptrdiff_t>(outer.size()),
                    a.guards.end());
      out.guards = std::move(guards);
      return out;
    }
  }
  return std::nullopt;
}

std::string state_case_key(const model::Region& region, const model::FsmContext& machine,
                           lexer::Language language) {
  // The case the machine was read from, not another one over the same record.
  if (!machine.selector.empty()) return machine.selector;
  const std::string& state = machine.state;
  const std::string& next = machine.next_state;
  // Only a next state that is a record element, such as v.state, can stand in for the state.
  if (next == state || next.find('.') == std::string::npos) return state;
  bool over_next = false;
  for (const model::CaseStatement& statement : region.case_statements) {
    const std::string key = lexer::expression_key(statement.selector, language);
    // A case over the state wins at once, even after one over the next state was seen, so the
    // order of the cases does not matter: with both r.state and v.state the answer is r.state,
    // with v.state alone it is v.state.
    if (key == state) return state;
    over_next = over_next || key == next;
  }
  return over_next ? next : state;
}

}  // namespace hdl_engine::fsm
