// VHDL object declarations and interface entries: declared names and the entry's group.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/declarations/builders.hpp"
#include "engine/syntax/cut.hpp"
#include "engine/syntax/parser.hpp"

namespace hdl_engine::syntax {

// Turns one object declaration or interface entry, the tokens from first up to end, into one
// model::Declaration per declared name, followed by the entry's group. declarations::vhdl reads
// the shape and the loop then copies the same kind, direction and width to each name. When the
// range is empty or no entry is read, the module stays as it was.
void Parser::vhdl_declarations(std::size_t first, std::size_t end, model::Module& module,
                               std::string_view kind, declarations::Context context) {
  const std::size_t limit = std::min(end, count());
  if (first >= limit) return;
  // Generic lists may hold generic types and subprograms, which declare no constant.
  if (context == declarations::Context::parameter_list) {
    for (std::string_view skipped : {"type", "pure", "impure", "package", "function", "procedure"})
      if (is(first, skipped)) return;
  }
  const std::span<const lexer::Token> statement = tokens.slice(first, limit);
  // The terminator is the token at end itself, just outside the statement; a list that runs to the
  // end of the text has none.
  const std::optional<declarations::Terminator> terminator =
      end < count() ? declarations::terminator_of(at(end), false) : std::nullopt;
  std::optional<declarations::VhdlEntry> entry = declarations::vhdl(statement, terminator, context);
  if (!entry) return;

  std::optional<std::string> direction;
  // Positions in the entry count from the statement's start, so first is added to reach the
  // parser's own tokens. A port without a mode is an input by the language's default; other kinds
  // keep no direction.
  if (entry->mode)
    direction = std::string(word(first + *entry->mode));
  else if (kind == "port")
    direction = "in";
  std::optional<std::string> width;
  if (entry->width) width = std::string(cut(text, *entry->width));
  for (std::size_t i = entry->names; i < entry->colon; ++i) {
    const lexer::Token& token = statement[i];
    // Skips the commas: "a, b : in bit" yields two declarations, each with its own id and span.
    if (token.kind != lexer::Kind::word) continue;
    model::Declaration declaration;
    declaration.id = token.id;
    declaration.name = std::string(word(first + i));
    declaration.kind = std::string(kind);
    declaration.direction = direction;
    declaration.width = width;
    declaration.span = token.span;
    module.declarations.push_back(std::move(declaration));
  }
  module.declaration_groups.push_back(std::move(entry->group));
}

}  // namespace hdl_engine::syntax
