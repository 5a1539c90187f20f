// The arms of a conditional value: `c ? A : B` (nested in either arm) in SystemVerilog,
// `A when c else B when d else C` in VHDL, each arm with the conditions that choose it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm {

struct Arm {
  std::string value;                // as written, enclosing parentheses taken off
  source::Span span;                // of `value` in the document
  std::vector<std::string> guards;  // the conditions, outermost first; negations written out
};

// The arms of `value`, which starts at `start` in the document; none when it is no
// conditional at its top level (or cannot be split whole).
std::optional<std::vector<Arm>> conditional_arms(std::string_view value, std::uint64_t start,
                                                 lexer::Language language);

}  // namespace hdl_engine::fsm
