// Recognition of one operator in a module's simple combinational assignments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/operations/operation.hpp"

namespace hdl_engine::operations {

// References into the document's token list, in text order; never comments or spaces.
using TokenRefs = std::span<const lexer::Token* const>;

// The list without balanced parentheses enclosing all of it: ((a)) gives a, (a) + (b) stays.
TokenRefs unwrap(TokenRefs tokens);

// The positions of the tokens at parenthesis depth 0 (the parentheses that open and close at
// that depth included); none when the parentheses do not balance.
std::optional<std::vector<std::size_t>> top_level(TokenRefs tokens);

struct Converted {
  TokenRefs rest;
  std::vector<Conversion> conversions;  // outermost first
};

// Peels up to eight standard conversions ($signed and $unsigned; VHDL signed, unsigned and
// std_logic_vector) wrapped around the whole list, with the parentheses around each.
Converted conversions(TokenRefs tokens, lexer::Language language);

// A single signal, possibly converted (a select may not be); none for anything else.
std::optional<Operand> operand(TokenRefs tokens, Role role, std::uint64_t index,
                               lexer::Language language);

// Whether the conversion names may be taken as the standard ones: always in SystemVerilog; in
// VHDL when every use clause of the document names ieee or std, and the module declares no
// function, alias or type or subtype of a standard vector name.
bool standard_conversion_scope(source::Span module_span, lexer::Language language,
                               const lexer::TokenList& tokens);
// The document's part of that rule in VHDL: every use clause names ieee or std.
bool standard_use_clauses(const lexer::TokenList& tokens);
// The module's part: it declares no function, alias or type of a standard vector name.
bool standard_module_conversions(source::Span module_span, const lexer::TokenList& tokens);

// Whether the name is a port of the module's interface with an integer-like vector type.
bool integral_port(const model::Module& module, std::string_view name, lexer::Language language);
// The same against a given interface (none: false).
bool integral_port(const instances::Definition* interface, std::string_view name,
                   lexer::Language language);

struct ModuleFacts;

// What recognition asks of a module's names. A caller that indexes the module's names anyway
// lends its index, so that they are not sorted a second time.
class NameIndex {
 public:
  // The first declaration of the name, in declaration order; none when undeclared.
  virtual const model::Declaration* declaration(std::string_view name) const = 0;
  // How many of the module's regions write the name.
  virtual std::size_t writers(std::string_view name) const = 0;

 protected:
  ~NameIndex() = default;
};

// What recognition needs of a module that does not depend on the region (who writes what,
// whether the standard conversions are in scope): computed once, then asked per region.
class ModuleScope {
 public:
  // `entity` is the interface to judge an architecture's ports by (its entity's); without it
  // an architecture has no ports, so no converted operand of it is accepted.
  // `names`, when given, indexes this module and outlives the scope.
  ModuleScope(const model::Module& module, const lexer::TokenList& tokens,
              lexer::Language language, const instances::Definition* entity = nullptr,
              const NameIndex* names = nullptr);
  ~ModuleScope();
  ModuleScope(ModuleScope&&) noexcept;
  ModuleScope& operator=(ModuleScope&&) noexcept;

  // The region must belong to the module the scope was built for.
  std::optional<Operation> project(const model::Region& region) const;

  // Whether the standard conversions were in scope, if some region needed to know.
  std::optional<bool> conversion_scope() const;

 private:
  std::unique_ptr<ModuleFacts> facts_;
};

// One region on its own; builds the module scope each time, so callers with many regions
// build a ModuleScope instead.
std::optional<Operation> project(const model::Module& module, const model::Region& region,
                                 const lexer::TokenList& tokens, lexer::Language language);

}  // namespace hdl_engine::operations
