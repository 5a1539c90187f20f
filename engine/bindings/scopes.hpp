// Declarations as a scope sees them, and the VHDL entity interfaces that architectures bind to.
#pragma once

#include <algorithm>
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

// One document's entity interfaces, shared as they are by every list that holds them.
using EntityList = std::shared_ptr<const std::vector<EntityInterface>>;
// The project's entity interfaces, document by document: joining them again after one
// document changed copies pointers, not interfaces. Documents share one.
using ProjectEntities = std::shared_ptr<const std::vector<EntityList>>;

// The entity interfaces a build reads: one list, or the parts of the project's.
class Entities {
 public:
  Entities(const std::vector<EntityInterface>& one) : one_(&one) {}
  Entities(const std::vector<EntityList>& parts) : parts_(&parts) {}

  template <class Visit>
  void each(Visit visit) const {
    if (one_)
      for (const EntityInterface& entity : *one_) visit(entity);
    if (parts_)
      for (const EntityList& part : *parts_)
        if (part)
          for (const EntityInterface& entity : *part) visit(entity);
  }
  bool empty() const {
    bool none = true;
    each([&](const EntityInterface&) { none = false; });
    return none;
  }

 private:
  const std::vector<EntityInterface>* one_ = nullptr;
  const std::vector<EntityList>* parts_ = nullptr;
};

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

// The same list, taking over from an earlier collection of the same document, given with
// the read stamp of each of its entities' units (0: not to be taken over): an entity whose
// unit is the same read (only moved, when the edit was elsewhere) takes its declarations over
// with their spans moved instead of finding each declaration's token again. `stamps` is left
// holding this collection's.
std::vector<EntityInterface> collect_entities(const model::SyntaxGraph& outline,
                                              const lexer::TokenList& tokens,
                                              lexer::Language language, std::string_view document,
                                              const std::vector<EntityInterface>& earlier,
                                              std::vector<std::uint64_t>& stamps);

// Whether some directive of the list satisfies the test, reading the chunks' own lists of
// their directives and tokens in error (which the parser made) rather than every token.
template <class Test>
bool any_token(const lexer::TokenList& tokens, Test test) {
  for (const lexer::Run& run : tokens.runs()) {
    const lexer::Chunk::Significant& significant = run.chunk->significant();
    if (significant.flagged.empty()) continue;
    // The run's tokens, by their starts in the chunk's coordinates.
    const std::vector<lexer::Token>& own = run.chunk->tokens();
    const std::uint64_t first = own[run.first].span.start;
    const std::uint64_t last = own[run.last - 1].span.start;
    auto at = std::partition_point(
        significant.flagged.begin(), significant.flagged.end(),
        [&](std::size_t f) { return significant.tokens[f].span.start < first; });
    for (; at != significant.flagged.end(); ++at) {
      lexer::Token t = significant.tokens[*at];
      if (t.span.start > last) break;
      if (t.kind != lexer::Kind::directive) continue;
      t.span.start += run.shift;
      t.span.end += run.shift;
      t.data = tokens.base() + t.span.start;
      if (test(t)) return true;
    }
  }
  return false;
}

}  // namespace hdl_engine::bindings::scopes
