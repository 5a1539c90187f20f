// The declarative regions inside a unit (VHDL blocks and generates, SystemVerilog generate
// blocks) and which of a name's declarations a place in the unit sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::analysis {

// The spans of the unit's inner declarative regions, ordered by start; nested ones lie inside
// their parents. VHDL: from a `block` or `generate` word to its `end block` / `end generate`,
// each alternative of an if- or case-generate a region of its own. SystemVerilog: the
// begin/end blocks among the module's items, and the one item of a generate branch written
// without them (after an if's condition, an else, a loop's header or a case item's choices).
// A region left open ends with the unit.
std::vector<source::Span> inner_scopes(const model::Module& module, const lexer::TokenList& tokens,
                                       lexer::Language language);

// Whether the unit's declaration statements declare the name more than once (the only case in
// which which declaration a place sees can differ).
bool declared_more_than_once(const model::Module& module, std::string_view name,
                             lexer::Language language);

// Whether a signal, variable or port name of the unit is declared again in a block or
// generate that hides another declaration of it: one name then stands for two objects.
bool hides_names(const model::Module& module, const lexer::TokenList& tokens,
                 lexer::Language language);

// Which of the unit's declarations of a name a place sees.
struct Seen {
  // The declarator's group and place in `module.declaration_groups`; none when no
  // declaration statement of the unit is seen (a port, an undeclared name).
  std::optional<std::pair<std::size_t, std::size_t>> declaration;
  // Two declarations are equally near: which one is meant is not known.
  bool ambiguous = false;

  friend bool operator==(const Seen&, const Seen&) = default;
};

// The declaration of `name` seen at `at`: the one whose innermost region holds `at` and lies
// deepest, a unit-wide one failing that.
Seen seen_at(const model::Module& module, const std::vector<source::Span>& scopes,
             std::string_view name, std::uint64_t at, lexer::Language language);

// Answers for one unit, its regions read once on the first question about a name that the
// unit declares more than once.
class DeclarationSight {
 public:
  DeclarationSight(const model::Module& module, const lexer::TokenList& tokens,
                   lexer::Language language)
      : module_(module), tokens_(tokens), language_(language) {}

  // Whether the name means the same object at both places.
  bool same(std::string_view name, std::uint64_t a, std::uint64_t b);
  Seen at(std::string_view name, std::uint64_t place);

 private:
  const model::Module& module_;
  const lexer::TokenList& tokens_;
  lexer::Language language_;
  std::optional<std::vector<source::Span>> scopes_;
};

}  // namespace hdl_engine::analysis
