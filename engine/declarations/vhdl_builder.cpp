// The layout of a VHDL object declaration or interface entry.
#include <string_view>

#include "engine/declarations/brackets.hpp"
#include "engine/declarations/builders.hpp"

namespace hdl_engine::declarations {
namespace {

// Lays out one VHDL object declaration or interface entry around its first colon: names before it,
// then mode, type and initial value after it. The entry also keeps the token positions of the
// names, the colon and the mode beside the Group. Only a missing colon yields nothing; other
// irregular shapes return a group not marked complete.
bool one_of(const lexer::Token& token, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (token.is(word, lexer::Language::vhdl)) return true;
  return false;
}

}  // namespace

std::optional<VhdlEntry> vhdl(std::span<const lexer::Token> statement,
                              const std::optional<Terminator>& terminator, Context context) {
  VhdlEntry entry;
  std::size_t names = 0;
  if (names < statement.size() && statement[names].is("shared", lexer::Language::vhdl)) ++names;
  if (names < statement.size() && one_of(statement[names], {"signal", "constant", "variable"}))
    ++names;
  std::size_t colon = names;
  while (colon < statement.size() && statement[colon].text() != ":") ++colon;
  // An empty statement leaves here too, so front() and back() below have a token to read.
  if (colon == statement.size()) return std::nullopt;
  entry.names = names;
  entry.colon = colon;

  Group& group = entry.group;
  group.id = statement.front().id;
  group.context = context;
  group.span = {statement.front().span.start, statement.back().span.end};
  group.terminator = terminator;
  // In "signal a, b : in bit" names is 1, colon is 4 and the mode stands at 5, which moves
  // type_start to 6.
  std::size_t type_start = colon + 1;
  if (type_start < statement.size() &&
      one_of(statement[type_start], {"in", "out", "inout", "buffer", "linkage"})) {
    entry.mode = type_start;
    group.direction = statement[type_start].span;
    ++type_start;
  }

  const std::span<const lexer::Token> rest = statement.subspan(type_start);
  const Separated pieces = separated(rest, ":=");
  const Part type_part = pieces.parts.front();
  const std::span<const lexer::Token> type =
      rest.subspan(type_part.first, type_part.end - type_part.first);
  Dimensions dims = dimensions(type, "(");
  // Steps inside the outer parentheses: "(7 downto 0)" at 20 to 32 gives 21 to 31. Several groups
  // give one span from the first to the last. It has to be read before the spans are moved into
  // the group.
  if (!dims.spans.empty())
    entry.width = source::Span{dims.spans.front().start + 1, dims.spans.back().end - 1};
  if (!type.empty()) group.type_span = source::Span{type.front().span.start, type.back().span.end};
  group.type_dimensions = std::move(dims.spans);
  if (pieces.parts.size() >= 2 && pieces.parts[1].first < pieces.parts[1].end) {
    // One value serves all names, so it belongs to the group. Both spans run to the statement's
    // end, the first from ":=", the second from the token after it.
    const std::uint64_t end = statement.back().span.end;
    group.shared_initializer = Initializer{{pieces.separators.front().start, end},
                                           {rest[pieces.parts[1].first].span.start, end}};
  }

  const std::span<const lexer::Token> name_tokens = statement.subspan(names, colon - names);
  Separated split = separated(name_tokens, ",");
  bool single_words = true;
  for (const Part& part : split.parts) {
    // An empty part fails the first test, before its token is read. Names ahead of the bad part
    // stay in the group.
    if (part.end != part.first + 1 || name_tokens[part.first].kind != lexer::Kind::word) {
      single_words = false;
      break;
    }
    const lexer::Token& name = name_tokens[part.first];
    Declarator declarator;
    declarator.id = name.id;
    declarator.name = std::string(name.text());
    declarator.name_span = name.span;
    declarator.span = name.span;
    group.declarators.push_back(std::move(declarator));
  }
  group.separators = std::move(split.separators);
  // A second ":=" gives three parts and so an incomplete group.
  group.complete = dims.ok && pieces.ok && split.ok && pieces.parts.size() <= 2 && !type.empty() &&
                   single_words && terminator.has_value();
  return entry;
}

}  // namespace hdl_engine::declarations
