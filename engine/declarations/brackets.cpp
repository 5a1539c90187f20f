// Bracket matching over token runs.
#include "engine/declarations/brackets.hpp"

namespace hdl_engine::declarations {
namespace {

// The closer of an opener token, or 0.
char closer_of(const lexer::Token& token) {
  const std::string_view t = token.text();
  // Only one-character tokens count, so a longer token that merely starts with a bracket opens
  // nothing.
  if (t.size() != 1) return 0;
  switch (t[0]) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return 0;
  }
}

}  // namespace

bool is_opener(const lexer::Token& token) { return closer_of(token) != 0; }

bool is_closer(const lexer::Token& token) {
  const std::string_view t = token.text();
  return t.size() == 1 && (t[0] == ')' || t[0] == ']' || t[0] == '}');
}

Paired paired(std::span<const lexer::Token> tokens, std::size_t start) {
  // Expected closers; a small inline stack covers ordinary nesting without allocating.
  constexpr std::size_t kInline = 32;
  // Left uninitialized: a slot is written when its level opens, before any closer reads it.
  char inline_stack[kInline];
  std::vector<char> deep;
  std::size_t depth = 0;
  for (std::size_t i = start; i < tokens.size(); ++i) {
    const lexer::Token& token = tokens[i];
    if (const char closer = closer_of(token)) {
      if (depth < kInline)
        inline_stack[depth] = closer;
      else
        deep.push_back(closer);
      ++depth;
    } else if (is_closer(token)) {
      if (depth == 0) return {false, i};
      // The depth counts open brackets, so levels 1 to 32 sit in the inline array at depth - 1 and
      // level 33 is the first one held in deep.
      const char expected = depth <= kInline ? inline_stack[depth - 1] : deep.back();
      if (token.text()[0] != expected) return {false, i};
      // Must run before the decrement: closing level 33 lowers the depth to 32, which would look
      // inline and leave a stale entry in deep.
      if (depth > kInline) deep.pop_back();
      if (--depth == 0) return {true, i};
    }
  }
  return {false, tokens.size()};
}

Dimensions dimensions(std::span<const lexer::Token> tokens, std::string_view opener) {
  Dimensions out;
  const bool parentheses = opener == "(";
  std::size_t i = 0;
  while (i < tokens.size()) {
    const lexer::Token& token = tokens[i];
    // Groups are jumped whole, so only a range outside brackets ends the walk; spans gathered
    // before it are kept and ok stays true.
    if (parentheses && token.is("range", lexer::Language::vhdl)) return out;
    if (is_opener(token)) {
      const Paired match = paired(tokens, i);
      if (!match.found) {
        out.ok = false;
        return out;
      }
      if (token.text() == opener)
        out.spans.push_back({token.span.start, tokens[match.index].span.end});
      // Continues after the closer, so nested brackets give no span of their own: [a[0]:0] yields
      // one span.
      i = match.index + 1;
    } else if (is_closer(token)) {
      out.ok = false;
      return out;
    } else {
      ++i;
    }
  }
  return out;
}

Separated separated(std::span<const lexer::Token> tokens, std::string_view separator) {
  Separated out;
  std::size_t first = 0;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const lexer::Token& token = tokens[i];
    if (is_opener(token)) {
      const Paired match = paired(tokens, i);
      if (!match.found) {
        out.ok = false;
        // Leaves the loop instead of returning, so the last part is still added and covers the
        // unscanned rest.
        break;
      }
      i = match.index + 1;
    } else if (is_closer(token)) {
      out.ok = false;
      break;
    } else {
      if (token.text() == separator) {
        // Splitting the tokens a , f ( b , c ) , d at commas gives the parts 0 to 1, 2 to 8 and 9
        // to 10; the comma inside the parentheses is jumped.
        out.parts.push_back({first, i});
        out.separators.push_back(token.span);
        first = i + 1;
      }
      ++i;
    }
  }
  // Added unconditionally: an empty run gives one empty part, and a trailing separator gives an
  // empty last part.
  out.parts.push_back({first, tokens.size()});
  return out;
}

}  // namespace hdl_engine::declarations
