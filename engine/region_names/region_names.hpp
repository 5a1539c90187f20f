// Names of regions: whether the parser made a region's name up, and the name a diagram shows.
#pragma once

#include <span>
#include <string>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::region_names {

// True for a region without an instance whose name the parser generated: "assign " and
// anything, or one of always, always_ff, always_comb, always_latch, initial and process,
// a blank and an unsigned decimal number (one leading "+" allowed).
bool automatic(const model::Region& region);

// The region's own name, unless that is automatic; then a name made from the first target
// it assigns and the form of the region, such as count_register or y_output. `tokens` is the
// document's token list in text order.
std::string describe(const model::Region& region, std::span<const lexer::Token> tokens,
                     lexer::Language language);

}  // namespace hdl_engine::region_names
