// The arms of a conditional value: `c ? A : B` (nested in either arm) in SystemVerilog,
// `A when c else B when d else C` in VHDL, each arm with the conditions that choose it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm {

struct Arm {
  std::string value;                // as written, enclosing parentheses taken off
  source::Span span;                // of `value` in the document
  std::vector<std::string> guards;  // the conditions, outermost first; negations written out
};

// The selector of a VHDL selected assignment (`with s select t <= A when c, B when others;`),
// `matching` for `select?`.
struct Selection {
  std::string selector;
  bool matching = false;
};

// The selection of the assignment whose target starts at `target_start`, when it is a
// selected one.
std::optional<Selection> selection_of(const lexer::TokenList& tokens, std::uint64_t target_start,
                                      lexer::Language language);

// The arms of `value`, which starts at `start` in the document; none when it is no
// conditional at its top level (or cannot be split whole). The value of a selected
// assignment is split by its choices, each arm under its choice (the others arm under no
// other choice); without its selection it has no arms.
std::optional<std::vector<Arm>> conditional_arms(std::string_view value, std::uint64_t start,
                                                 lexer::Language language,
                                                 const Selection* selection = nullptr);

}  // namespace hdl_engine::fsm
