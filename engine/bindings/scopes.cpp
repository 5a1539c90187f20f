// Scoped declarations and entity interfaces.
#include "engine/bindings/scopes.hpp"

#include <algorithm>

#include "engine/lexer/names.hpp"

namespace hdl_engine::bindings::scopes {

// Gives nothing unless one word token covers exactly the declaration's span; the name is that
// token's text as written in the source.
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

// Declarations outside the module's span or without a matching token are dropped, so the result
// can be shorter than the module's list. collect() compares the two sizes to notice this.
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

namespace {

// The earlier entity of the same read stamp: mostly the one after the last found.
class EarlierEntities {
 public:
  // Keeps references only: both vectors must outlive this object and stay unchanged while find()
  // is in use.
  EarlierEntities(const std::vector<EntityInterface>& entities,
                  const std::vector<std::uint64_t>& stamps)
      : entities_(entities), stamps_(stamps) {}

  // Stamp 0 never matches, and lists of different sizes match nothing, since an index into one
  // would not fit the other. The result points into the earlier list.
  const EntityInterface* find(std::uint64_t stamp) {
    if (stamp == 0 || stamps_.size() != entities_.size()) return nullptr;
    const std::vector<std::uint64_t>& stamps = stamps_;
    std::size_t at = next_;
    if (at >= stamps.size() || stamps[at] != stamp) {
      at = std::find(stamps.begin(), stamps.end(), stamp) - stamps.begin();
      if (at >= stamps.size()) return nullptr;
    }
    // The next search starts behind this hit, so entities in unchanged order cost one comparison
    // each. With stamps 7, 8, 9 and the second entity gone, 9 misses slot 1, is found at slot 2 by
    // the full search, and the guess moves to 3.
    next_ = at + 1;
    return &entities_[at];
  }

 private:
  const std::vector<EntityInterface>& entities_;
  const std::vector<std::uint64_t>& stamps_;
  std::size_t next_ = 0;
};

// Entities come out in outline order, with a stamp pushed for each so the two lists stay parallel.
// When `earlier` is given, `earlier_stamps` must be too, as it is dereferenced.
std::vector<EntityInterface> collect(const model::SyntaxGraph& outline,
                                     const lexer::TokenList& tokens, lexer::Language language,
                                     std::string_view document,
                                     const std::vector<EntityInterface>* earlier,
                                     std::vector<std::uint64_t>* earlier_stamps) {
  std::vector<EntityInterface> out;
  if (language != lexer::Language::vhdl) return out;
  std::optional<EarlierEntities> found;
  if (earlier) found.emplace(*earlier, *earlier_stamps);
  std::vector<std::uint64_t> stamps;
  bool checked = false;
  bool directive = false;
  for (const model::Module& module : outline.modules) {
    if (module.kind != "entity") continue;
    EntityInterface entity;
    entity.document = std::string(document);
    entity.key = lexer::identifier_key(module.name, language);
    entity.span = module.span;
    const EntityInterface* same = found ? found->find(module.stamp.value) : nullptr;
    if (same) {
      // The same read of the same declarations: their tokens moved with the unit.
      entity.declarations = same->declarations;
      // Unsigned on purpose of the arithmetic: a move backwards wraps and the additions wrap back.
      // From 500 to 480 the delta is 2^64 - 20, and a declaration at 510 lands on 490.
      const std::uint64_t delta = module.span.start - same->span.start;
      for (ScopedDeclaration& d : entity.declarations) {
        d.span.start += delta;
        d.span.end += delta;
        // The module's id is taken from this outline, not from the earlier entity.
        d.declaration_module = module.id;
      }
    } else {
      entity.declarations = interface_declarations(module, tokens, document);
    }
    auto add = [&](std::string_view text) {
      if (std::find(entity.limitations.begin(), entity.limitations.end(), text) ==
          entity.limitations.end())
        entity.limitations.emplace_back(text);
    };
    // A smaller count means some declaration had no word token of its own or lay outside the
    // module.
    if (!module.complete || entity.declarations.size() != module.declarations.size())
      add(texts::entity_incomplete);
    // Only this limitation is carried over; the others are worked out again, since they depend on
    // the present outline and tokens.
    if (same) {
      // The interface is the same read's too.
      if (std::find(same->limitations.begin(), same->limitations.end(),
                    texts::entity_unparsed) != same->limitations.end())
        add(texts::entity_unparsed);
    } else if (module.interface) {
      // Keyed once each, then looked up: an entity may have hundreds of ports.
      std::vector<std::string> keys;
      keys.reserve(entity.declarations.size());
      for (const ScopedDeclaration& d : entity.declarations)
        keys.push_back(lexer::identifier_key(d.name, language));
      std::sort(keys.begin(), keys.end());
      // Both sides go through identifier_key, so names are matched by key, not by spelling, and
      // the search agrees with the sorted order.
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
    // An error counts only when it lies wholly within the module, and the first one settles it.
    for (const model::Diagnostic& d : outline.diagnostics)
      if (d.severity == "error" && d.span.start >= module.span.start &&
          d.span.end <= module.span.end) {
        add(texts::entity_diagnostics);
        break;
      }
    // The whole document is scanned at most once, at the first entity, and the answer is shared:
    // one directive anywhere limits every entity, even those ahead of it. Without entities there
    // is no scan.
    if (!checked) {
      directive = any_token(tokens, [](const lexer::Token&) { return true; });
      checked = true;
    }
    if (directive) add(texts::entity_preprocessing);
    out.push_back(std::move(entity));
    stamps.push_back(module.stamp.value);
  }
  // Replaced only after the loop, because `found` reads this same vector until then.
  if (earlier_stamps) *earlier_stamps = std::move(stamps);
  return out;
}

}  // namespace

std::vector<EntityInterface> collect_entities(const model::SyntaxGraph& outline,
                                              const lexer::TokenList& tokens,
                                              lexer::Language language, std::string_view document) {
  return collect(outline, tokens, language, document, nullptr, nullptr);
}

// `stamps` goes in as the stamps belonging to `earlier` and comes back as those of the result, so
// the two must be handed on together to the next call.
std::vector<EntityInterface> collect_entities(const model::SyntaxGraph& outline,
                                              const lexer::TokenList& tokens,
                                              lexer::Language language, std::string_view document,
                                              const std::vector<EntityInterface>& earlier,
                                              std::vector<std::uint64_t>& stamps) {
  return collect(outline, tokens, language, document, &earlier, &stamps);
}

}  // namespace hdl_engine::bindings::scopes
