// The small text primitives state-machine recognition and edits share: token keys of a short
// text, case choice members, state literals, clock edges, guard display and shadowing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/fsm_context.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm {

// The indexes [first, last) of the tokens that overlap the bytes [start, end); first >= last
// when none does.
std::pair<std::size_t, std::size_t> overlapping_tokens(const lexer::TokenList& tokens, std::uint64_t start,
                                                       std::uint64_t end);

// The keys of the text's significant tokens, in order; the text is lexed on its own.
std::vector<std::string> words(std::string_view text, lexer::Language language);

// The words joined with nothing between them: "st . a" gives "st.a". Not expression_key,
// which keeps a SystemVerilog text's inner blanks.
std::string state_key(std::string_view text, lexer::Language language);
inline std::string compact(std::string_view text, lexer::Language language) {
  return state_key(text, language);
}

// One member of a case choice: its significant tokens' keys joined, first to last token.
struct CaseMember {
  std::string text;
  source::Span span;
  friend bool operator==(const CaseMember&, const CaseMember&) = default;
};

// The members of the choice over `span`, split at "," (SystemVerilog) or "|" (VHDL) outside
// brackets; empty members are dropped.
std::vector<CaseMember> case_members(source::Span span, const lexer::TokenList& tokens,
                                     lexer::Language language);

// A member of a SystemVerilog case inside written as a range, "[lo:hi]" (member text, no
// blanks), as its two bound texts; none for any other member.
std::optional<std::pair<std::string, std::string>> range_bounds(std::string_view member_text);

// A VHDL choice written as a discrete range, "A to C" or "C downto A" (the member's source
// text), as the texts of its low and high bounds (A and C in either); none for any other
// member.
std::optional<std::pair<std::string, std::string>> discrete_range(std::string_view member_text);

// A number, a string, a signed number, or a VHDL bit-string literal such as x"0F".
bool state_literal(std::string_view text, lexer::Language language);

struct EdgeEvent {
  std::string signal;  // a token key
  std::string edge;    // "rising" or "falling"
  friend bool operator==(const EdgeEvent&, const EdgeEvent&) = default;
};

// A VHDL guard that is nothing but rising_edge(s) or falling_edge(s), or the test
// s'event and s = '1' (or '0'), in any parentheses.
std::optional<EdgeEvent> pure_event(std::string_view text, lexer::Language language);
// Every edge the text names, in text order (none in VHDL once "or", "not" or "xor" appear).
// A SystemVerilog member name (posedge bus.clk) is one signal, "bus.clk".
std::vector<EdgeEvent> events(std::string_view text, lexer::Language language);

// The words with each dotted name joined into one: "bus", ".", "clk" gives "bus.clk".
std::vector<std::string> dotted_names(std::vector<std::string> words);

// The guards joined with " ∧ ", each with an operator at its top level that binds weaker
// than "and" (a or b, a || b, c ? a : b) in parentheses; `none` when there are none.
std::string join_guards(const std::vector<std::string>& guards, lexer::Language language,
                        std::string_view none);

// The guards whose state_key is not hidden, joined as join_guards joins them; the fallback
// when all are hidden; none when none is.
std::optional<std::string> display_guards(const std::vector<std::string>& guards,
                                          const std::set<std::string>& hidden,
                                          lexer::Language language, std::string_view fallback);
// The same with each guard's state_key given, keys[i] that of guards[i].
std::optional<std::string> display_guards(const std::vector<std::string>& guards,
                                          const std::vector<const std::string*>& keys,
                                          const std::set<std::string>& hidden,
                                          lexer::Language language, std::string_view fallback);

// Whether a later assignment directly in the same case branch writes the same target with
// the same operator and a single word, overriding the assignment at `index` whatever happens.
bool unconditionally_shadowed(const model::Region& region, std::size_t index,
                              lexer::Language language);

// An assignment of a case nested in a branch of another case (RUN: case (go) ...) whose
// selector key is `selector`: that branch, and the guards the assignment holds under there.
// The guards drop the branch's own condition ("state == RUN") and add the inner case's choice
// in its place ("go == 1'b1"), or for the inner default that none of the other choices holds,
// then the assignment's own conditions inside the inner case. `guards` is none when the
// branch's condition cannot be told apart among them. Nothing when it is not so nested.
struct NestedBranch {
  const model::CaseChoice* choice = nullptr;  // the outer case's choice holding it
  const model::CaseStatement* statement = nullptr;
  bool fallback = false;  // the outer choice is default or others
  std::optional<std::vector<std::string>> guards;
};
std::optional<NestedBranch> nested_branch(const model::Region& region,
                                          const model::Assignment& assignment,
                                          std::string_view selector, lexer::Language language);

// The key of the variable a machine's case in the region is written over: the selector the
// machine was read from when it has one, else the state, or, when no case there is over it, a
// record copy's element that is the next state (case v.state after v := r;, whose machine is
// r.state).
std::string state_case_key(const model::Region& region, const model::FsmContext& machine,
                           lexer::Language language);

}  // namespace hdl_engine::fsm
