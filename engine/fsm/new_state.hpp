// The pieces of adding a state to a machine: the branch to copy, the enumeration the states
// are written in, the widening of its base range, where the new case branch goes, and the
// metadata record of the new state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::state_edit {

// The significant tokens whose spans lie inside the span, in text order.
std::vector<lexer::Token> significant_tokens(const lexer::TokenList& tokens, source::Span span);

// The first assignment of the region inside a case statement over the state variable that
// writes the next-state variable (both keys) in a case branch: what a new branch copies.
Result<const model::Assignment*> branch_pattern(const model::Region& region,
                                                std::string_view state, std::string_view next,
                                                lexer::Language language);

// The brackets of the state enumeration, as indexes into the module's significant tokens.
struct Enumeration {
  std::size_t open = 0;
  std::size_t close = 0;
};

// The enumeration that holds the literal at `first_state` (the span of the view's first
// node): "{" ... "}" after "enum" in SystemVerilog, "(" ... ")" after "is" in VHDL, with
// implicit encodings only.
Result<Enumeration> enumeration(std::span<const lexer::Token> module_tokens,
                                source::Span first_state, lexer::Language language);

// SystemVerilog: the edit that widens the enumeration's base range so that it holds the
// value of one more literal, none when it is wide enough. A one-bit base type without a
// range gets one.
Result<std::optional<presentation::SourceEdit>> widen(std::span<const lexer::Token> module_tokens,
                                                      const Enumeration& enumeration);

// Where the new case branch goes: before the state case statement's fallback choice (the
// "when" of VHDL's "others", SystemVerilog's "default"), which designers keep last; else the
// end of the case statement (`case_end`).
std::uint64_t branch_position(const model::Region& region, const model::CaseBranch& pattern,
                              std::span<const lexer::Token> module_tokens,
                              std::uint64_t case_end, lexer::Language language);

// A new object's metadata record: its identity, target kind and place in one view.
json::Value layout_record(std::string_view id, std::string_view target,
                          std::string_view view_key, json::Value place);

// The metadata record of a new state placed at (x, y) in the view of key `view_key`.
json::Value state_record(std::string_view id, std::string_view view_key, double x, double y);

// Whether a new diagram identity cannot be used: the text's metadata has a diagnostic, or an
// annotation or a trailing data record (bound to an object or not) holds the identity.
bool identity_refused(const lexer::TokenList& tokens, std::string_view identity);

}  // namespace hdl_engine::fsm::state_edit
