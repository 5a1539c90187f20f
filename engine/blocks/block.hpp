// HDL blocks: named groups of complete statements of one design unit, marked by metadata
// comments; which statements a block holds, and which blocks of a document are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::blocks {

// One accepted block: its annotation, the block enclosing it and the unit it belongs to.
struct Block {
  presentation::Annotation annotation;
  std::string id;    // the record's "id"
  std::string name;  // the record's "name", as stored (untrimmed)
  std::optional<std::string> parent;
  std::uint64_t unit = 0;  // the module's id

  // The HDL between the markers, first to last significant token.
  source::Span content() const { return annotation.target; }
  // From the start of the begin marker to the end of the end marker.
  source::Span outer() const { return {annotation.span.start, annotation.end.end}; }
  // From the end of the begin marker to the start of the end marker.
  source::Span body() const { return {annotation.span.end, annotation.end.start}; }

  friend bool operator==(const Block&, const Block&) = default;
};

// A block name: not blank once trimmed, at most 120 characters (counted untrimmed), no
// control character (below U+0020, or U+007F to U+009F).
bool valid_name(std::string_view name);

// The source span of one statement region as grouping treats it: a VHDL concurrent
// assignment with its ";", a process with its label and its closing "name;".
source::Span expression_span(const lexer::TokenList& tokens, const model::Region& region);

// The unit and the regions (by index into its list, in order) a span holds completely.
struct Members {
  std::size_t unit = 0;  // index into the module list
  std::vector<std::size_t> regions;
};
Result<Members> members(std::span<const model::Module> units, const lexer::TokenList& tokens,
                        source::Span span);

struct Resolved {
  std::vector<Block> blocks;  // by the start of their begin markers
  std::vector<model::Diagnostic> warnings;
};
// The blocks among a document's annotations: a bad name or a block around anything but
// complete statements is left out with a warning on its begin marker.
Resolved resolve(std::span<const model::Module> units, const lexer::TokenList& tokens,
                 std::span<const presentation::Annotation> annotations);

inline constexpr std::string_view kIncomplete =
    "A block must surround complete processes or concurrent assignments, not part of an "
    "expression or a declaration.";
inline constexpr std::string_view kOneUnit =
    "Select complete processes or concurrent assignments within one module.";

}  // namespace hdl_engine::blocks
