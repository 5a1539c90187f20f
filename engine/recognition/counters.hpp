// Counter recognition: clocked SystemVerilog processes that count up from an asynchronous reset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::recognition {

// One recognised up-counter: the process, its clock, reset, optional enable, register and
// optional intra-assignment delay of the increment.
struct Counter {
  std::uint64_t region_id = 0;
  std::string module;
  source::Span span;  // the process region
  std::string clock;  // as written in the sensitivity list
  std::string reset;
  std::optional<std::string> enable;  // as written in the condition
  std::string output;                 // the register
  std::optional<std::string> width;   // of the register's declaration
  std::optional<std::string> delay;   // written after "#" in the increment

  friend bool operator==(const Counter&, const Counter&) = default;

  // All nine keys; enable, width and delay are null when absent.
  json::Value to_value() const;
  static json::Value list_to_value(const std::vector<Counter>& counters);
};

// The counters of a resolved graph, in module and region order. Modules that are incomplete or
// hold a diagnostic are skipped; VHDL has none.
std::vector<Counter> counters(const model::SyntaxGraph& graph, lexer::Language language);

// Exactly one SystemVerilog word token, not a system name ($...) nor an escaped one.
bool identifier(std::string_view text);

// The SystemVerilog tokens of the text without comments and white space.
std::vector<std::string> words(std::string_view text);

// An integer literal equal to the value: decimal with an optional "+", based ('b, 'o, 'd, 'h,
// optionally signed and sized), or the fill '0; '_' ignored, x, z and ? digits never match.
bool literal(std::string_view text, std::uint64_t value);

// A delay written after "#" that a quick simulation can use: an identifier, or a decimal
// number with an optional "+" that fits in 64 bits ('_' ignored).
bool delay_value(std::string_view text);

}  // namespace hdl_engine::recognition
