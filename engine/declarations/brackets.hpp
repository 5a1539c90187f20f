// Bracket matching over token runs: matched pairs, bracket groups and top-level splits.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::declarations {

// Exactly one of ( [ { ) ] }.
bool is_opener(const lexer::Token& token);
bool is_closer(const lexer::Token& token);

struct Paired {
  bool found = false;
  std::size_t index = 0;
};

// From start (normally an opener), a stack of expected closers: the closer that empties it
// gives (true, its index); a closer that does not match the top, or comes with an empty
// stack, gives (false, its index); running out gives (false, the token count).
Paired paired(std::span<const lexer::Token> tokens, std::size_t start);

struct Dimensions {
  std::vector<source::Span> spans;
  bool ok = true;
};

// The bracket groups of the run opened by `opener` ("[" or "("), each from its opener to its
// closer; other groups are jumped. An unmatched opener or a stray closer ends the walk with
// ok false. With "(", a VHDL "range" ends the walk: what follows is a constraint, not a shape.
Dimensions dimensions(std::span<const lexer::Token> tokens, std::string_view opener);

struct Part {
  std::size_t first = 0;
  std::size_t end = 0;

  friend bool operator==(const Part&, const Part&) = default;
};

struct Separated {
  std::vector<Part> parts;  // one more than separators; the last runs to the end
  std::vector<source::Span> separators;
  bool ok = true;
};

// The run split at tokens equal to `separator` outside brackets. An unmatched opener or a
// stray closer stops the scan with ok false.
Separated separated(std::span<const lexer::Token> tokens, std::string_view separator);

}  // namespace hdl_engine::declarations
