// Declarations as a scope sees them, and the VHDL entity interfaces that architectures bind to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bindings::scopes {

struct ScopedDeclaration {
  std::string name;  // the name token's text, as written
  std::string kind;
  std::optional<std::string> direction;
  std::optional<std::string> width;
  std::uint64_t id = 0;
  source::Span span;  // the name token's
  std::string declaration_document;
  std::uint64_t declaration_module = 0;

  friend bool operator==(const ScopedDeclaration&, const ScopedDeclaration&) = default;
};

// One VHDL entity: its declarations, and why they may not be the whole truth.
struct EntityInterface {
  std::string document;
  std::string key;
  std::vector<ScopedDeclaration> declarations;
  std::vector<std::string> limitations;  // readiness texts, each once
  source::Span span;

  friend bool operator==(const EntityInterface&, const EntityInterface&) = default;
};

// The entity interfaces of every project document; documents share one list.
using EntityList = std::shared_ptr<const std::vector<EntityInterface>>;

namespace texts {
inline constexpr std::string_view entity_incomplete = "The entity declaration is incomplete.";
inline constexpr std::string_view entity_unparsed =
    "Some entity interface declarations require further parsing.";
inline constexpr std::string_view entity_diagnostics =
    "Resolve diagnostics in the entity declaration.";
inline constexpr std::string_view entity_preprocessing =
    "The entity declaration depends on preprocessing.";
}  // namespace texts

// The declaration as the scope sees it: none unless its span is exactly one word token.
std::optional<ScopedDeclaration> interface_declaration(const lexer::TokenList& tokens,
                                                       std::string_view document,
                                                       const model::Module& module,
                                                       const model::Declaration& declaration);
// The module's declarations that lie inside it and are one word token each, in order.
std::vector<ScopedDeclaration> interface_declarations(const model::Module& module,
                                                      const lexer::TokenList& tokens,
                                                      std::string_view document);
// One interface per VHDL entity of the outline, in module order; none for SystemVerilog.
std::vector<EntityInterface> collect_entities(const model::SyntaxGraph& outline,
                                              const lexer::TokenList& tokens,
                                              lexer::Language language, std::string_view document);

// Whether some token of the list satisfies the test, reading the shared chunks directly.
template <class Test>
bool any_token(const lexer::TokenList& tokens, Test test) {
  for (const lexer::Run& run : tokens.runs()) {
    const std::vector<lexer::Token>& own = run.chunk->tokens();
    for (std::size_t i = run.first; i < run.last; ++i)
      if (own[i].kind == lexer::Kind::directive && test(run.read(i, tokens.base()))) return true;
  }
  return false;
}

}  // namespace hdl_engine::bindings::scopes
