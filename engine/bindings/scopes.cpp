// Scoped declarations and entity interfaces.
#include "engine/bindings/scopes.hpp"

#include <algorithm>

#include "engine/lexer/names.hpp"

namespace hdl_engine::bindings::scopes {

std::optional<ScopedDeclaration> interface_declaration(const lexer::TokenList& tokens,
                                                       std::string_view document,
                                                       const model::Module& module,
                                                       const model::Declaration& declaration) {
  // Tokens tile the text: the only candidate is the one that starts where the span does.
  const std::size_t at = tokens.first_from(declaration.span.start);
  if (at >= tokens.size()) return std::nullopt;
  const lexer::Token token = tokens[at];
  if (token.kind != lexer::Kind::word || token.span != declaration.span) return std::nullopt;
  return ScopedDeclaration{std::string(token.text()), declaration.kind, declaration.direction,
                           declaration.width,         declaration.id,   declaration.span,
                           std::string(document),     module.id};
}

std::vector<ScopedDeclaration> interface_declarations(const model::Module& module,
                                                      const lexer::TokenList& tokens,
                                                      std::string_view document) {
  std::vector<ScopedDeclaration> out;
  out.reserve(module.declarations.size());
  for (const model::Declaration& declaration : module.declarations) {
    if (declaration.span.start < module.span.start || declaration.span.end > module.span.end)
      continue;
    if (auto scoped = interface_declaration(tokens, document, module, declaration))
      out.push_back(std::move(*scoped));
  }
  return out;
}

std::vector<EntityInterface> collect_entities(const model::SyntaxGraph& outline,
                                              const lexer::TokenList& tokens,
                                              lexer::Language language, std::string_view document) {
  std::vector<EntityInterface> out;
  if (language != lexer::Language::vhdl) return out;
  bool checked = false;
  bool directive = false;
  for (const model::Module& module : outline.modules) {
    if (module.kind != "entity") continue;
    EntityInterface entity;
    entity.document = std::string(document);
    entity.key = lexer::identifier_key(module.name, language);
    entity.span = module.span;
    entity.declarations = interface_declarations(module, tokens, document);
    auto add = [&](std::string_view text) {
      if (std::find(entity.limitations.begin(), entity.limitations.end(), text) ==
          entity.limitations.end())
        entity.limitations.emplace_back(text);
    };
    if (!module.complete || entity.declarations.size() != module.declarations.size())
      add(texts::entity_incomplete);
    if (module.interface) {
      // Keyed once each, then looked up: an entity may have hundreds of ports.
      std::vector<std::string> keys;
      keys.reserve(entity.declarations.size());
      for (const ScopedDeclaration& d : entity.declarations)
        keys.push_back(lexer::identifier_key(d.name, language));
      std::sort(keys.begin(), keys.end());
      auto declared = [&](const std::string& name) {
        return std::binary_search(keys.begin(), keys.end(), lexer::identifier_key(name, language));
      };
      bool missing = false;
      for (const instances::Port& port : module.interface->ports)
        missing = missing || !declared(port.name);
      for (const instances::Parameter& parameter : module.interface->parameters)
        missing = missing || !declared(parameter.name);
      if (missing) add(texts::entity_unparsed);
    }
    for (const model::Diagnostic& d : outline.diagnostics)
      if (d.severity == "error" && d.span.start >= module.span.start &&
          d.span.end <= module.span.end) {
        add(texts::entity_diagnostics);
        break;
      }
    if (!checked) {
      directive = any_token(tokens, [](const lexer::Token&) { return true; });
      checked = true;
    }
    if (directive) add(texts::entity_preprocessing);
    out.push_back(std::move(entity));
  }
  return out;
}

}  // namespace hdl_engine::bindings::scopes
