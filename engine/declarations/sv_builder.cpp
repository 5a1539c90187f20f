// The layout of a SystemVerilog declaration statement.
#include <algorithm>
#include <string_view>

#include "engine/declarations/brackets.hpp"
#include "engine/declarations/builders.hpp"

namespace hdl_engine::declarations {
namespace {

// Lays out one SystemVerilog declaration statement as a Group: an optional direction or parameter
// keyword, the type part, then the declarators between commas. The boundary between type and names
// is the earliest declared span, ordered by start and then by end. A terminator, which
// terminator_of makes from a token, is passed in by the caller. Once that boundary is found, an
// unexpected shape does not stop the work: it clears the complete flag and the group is still
// returned with what could be read.
bool earlier(const source::Span& a, const source::Span& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

bool one_of(const lexer::Token& token, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (token.is(word, lexer::Language::sv)) return true;
  return false;
}

}  // namespace

// A comma counts only where the caller allows it; a null or other token gives no terminator, and
// sv() then marks its group incomplete.
std::optional<Terminator> terminator_of(const lexer::Token* token, bool comma_allowed) {
  if (token == nullptr) return std::nullopt;
  const std::string_view text = token->text();
  if (text == ";" || text == ")" || (comma_allowed && text == ","))
    return Terminator{std::string(text), token->span};
  return std::nullopt;
}

std::optional<Group> sv(std::span<const lexer::Token> statement,
                        std::span<const model::Declaration> declared,
                        const std::optional<Terminator>& terminator, Context context) {
  if (statement.empty() || declared.empty()) return std::nullopt;
  // The declarations may come in any order, so the first name is searched for rather than taken
  // from the front.
  source::Span smallest = declared.front().span;
  for (const model::Declaration& declaration : declared)
    if (earlier(declaration.span, smallest)) smallest = declaration.span;
  std::size_t first_name = statement.size();
  for (std::size_t i = 0; i < statement.size(); ++i) {
    if (statement[i].span == smallest) {
      first_name = i;
      break;
    }
  }
  // No token has exactly the span of the earliest declaration, so type and names cannot be told
  // apart.
  if (first_name == statement.size()) return std::nullopt;

  Group group;
  group.id = statement.front().id;
  group.context = context;
  group.span = {statement.front().span.start, statement.back().span.end};
  group.terminator = terminator;
  std::size_t type_first = 0;
  if (one_of(statement.front(), {"input", "output", "inout"})) {
    group.direction = statement.front().span;
    type_first = 1;
  } else if (one_of(statement.front(), {"parameter", "localparam"})) {
    type_first = 1;
  }
  bool complete = terminator.has_value();
  // For "input logic [7:0] a" type_first is 1 and first_name is 7, so tokens 1 to 6 form the type.
  // For "input a" both are 1 and type_span stays unset.
  if (first_name > type_first) {
    const std::span<const lexer::Token> type =
        statement.subspan(type_first, first_name - type_first);
    group.type_span = source::Span{type.front().span.start, type.back().span.end};
    Dimensions dims = dimensions(type, "[");
    group.type_dimensions = std::move(dims.spans);
    complete = complete && dims.ok;
    // A name that is not this statement's own (declared earlier) leaves the type part
    // holding a declarator and its comma; an edit of that "type" would drop the name.
    if (!separated(type, ",").separators.empty()) complete = false;
  }

  const std::span<const lexer::Token> names = statement.subspan(first_name);
  Separated split = separated(names, ",");
  group.separators = std::move(split.separators);
  complete = complete && split.ok;
  for (const Part& part : split.parts) {
    if (part.first >= part.end || names[part.first].kind != lexer::Kind::word) {
      complete = false;
      continue;
    }
    // Cut only at the end, so the positions in part still index tokens, and back() is this
    // declarator's last token.
    const std::span<const lexer::Token> tokens = names.first(part.end);
    const lexer::Token& name = tokens[part.first];
    Declarator declarator;
    declarator.id = name.id;
    declarator.name = std::string(name.text());
    declarator.name_span = name.span;
    declarator.span = {name.span.start, tokens.back().span.end};
    bool formed = true;
    std::size_t i = part.first + 1;
    // Takes each bracket pair that directly follows the name, two for "a[3:0][1:0]". An unclosed
    // bracket stops the loop and is then left over, which makes the declarator malformed below.
    while (i < part.end && tokens[i].text() == "[") {
      const Paired close = paired(tokens, i);
      if (!close.found) break;
      declarator.dimensions.push_back({tokens[i].span.start, tokens[close.index].span.end});
      i = close.index + 1;
    }
    // What remains must be "=" with at least one token after it; a bare "=" or anything else is
    // malformed.
    if (i < part.end) {
      if (tokens[i].text() == "=" && i + 1 < part.end) {
        declarator.initializer = Initializer{{tokens[i].span.start, tokens.back().span.end},
                                             {tokens[i + 1].span.start, tokens.back().span.end}};
      } else {
        formed = false;
      }
    }
    const bool own =
        std::any_of(declared.begin(), declared.end(),
                    [&](const model::Declaration& d) { return d.name == declarator.name; });
    complete = complete && formed && own;
    group.declarators.push_back(std::move(declarator));
  }
  group.complete = complete;
  return group;
}

}  // namespace hdl_engine::declarations
