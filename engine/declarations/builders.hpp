// Group builders: the layout of one declaration statement, for SystemVerilog and for VHDL.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "engine/declarations/group.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::declarations {

// The group of a SystemVerilog statement whose tokens are `statement` (keyword first, the
// terminator excluded) and which appended `declared` to its module. None when no token of
// the statement is the first of those declarations.
std::optional<Group> sv(std::span<const lexer::Token> statement,
                        std::span<const model::Declaration> declared,
                        const std::optional<Terminator>& terminator, Context context);

// A VHDL object declaration or interface entry read apart; indices are into the statement.
struct VhdlEntry {
  std::size_t names = 0;              // first token of the names, after "shared" and the class word
  std::size_t colon = 0;              // the ":" after the names
  std::optional<std::size_t> mode;    // "in", "out", "inout", "buffer" or "linkage"
  std::optional<source::Span> width;  // strictly inside the type's first "(" and last ")"
  Group group;
};

// The entry in `statement` (its tokens without the terminator); none without a ":".
std::optional<VhdlEntry> vhdl(std::span<const lexer::Token> statement,
                              const std::optional<Terminator>& terminator, Context context);

// The terminator record of a token whose text is one of the given ones.
std::optional<Terminator> terminator_of(const lexer::Token* token, bool comma_allowed);

}  // namespace hdl_engine::declarations
