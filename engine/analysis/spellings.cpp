// Source spellings of a module's declared names.
#include "engine/analysis/spellings.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace hdl_engine::analysis {

namespace {

// Whether the token is the declaration's own name token.
bool names(const lexer::Token& token, const model::Declaration& declaration,
           lexer::Language language) {
  if (token.kind != lexer::Kind::word || token.id != declaration.id ||
      token.span != declaration.span)
    return false;
  // A SystemVerilog key is the text itself; only VHDL needs the folded key made.
  return language == lexer::Language::sv ? token.text() == declaration.name
                                         : token.key(language) == declaration.name;
}

// A declaration's name token found, by its place in the text.
struct Named {
  std::uint64_t at;
  std::string_view text;
  const model::Declaration* declaration;
};

// In text order, so that of two tokens declaring one name the later has the last word; the
// records that fit one token share its name, so their order among themselves is moot.
void write(Spellings& spellings, std::vector<Named>& named) {
  const auto before = [](const Named& a, const Named& b) { return a.at < b.at; };
  if (!std::is_sorted(named.begin(), named.end(), before))
    std::stable_sort(named.begin(), named.end(), before);
  for (const Named& found : named) {
    if (found.text != found.declaration->name)
      spellings[found.declaration->name] = std::string(found.text);
    else
      spellings.erase(found.declaration->name);
  }
}

}  // namespace

void apply_spellings(Spellings& spellings, const model::Module& module, lexer::Language language,
                     std::span<const lexer::Token> tokens) {
  if (module.declarations.empty()) return;
  const source::Span span = module.span;
  const auto first = std::partition_point(tokens.begin(), tokens.end(), [&](const lexer::Token& t) {
    return t.span.end <= span.start;
  });
  const auto last = std::partition_point(
      first, tokens.end(), [&](const lexer::Token& t) { return t.span.start < span.end; });

  // A declaration names the token of its span and id: found by its place rather than by a
  // pass over every token of the module, most of which are uses.
  std::vector<Named> named;
  named.reserve(module.declarations.size());
  // Declarations mostly come in text order: each search starts where the last one ended.
  auto from = first;
  for (const model::Declaration& declaration : module.declarations) {
    const auto starts_before = [&](const lexer::Token& t) {
      return t.span.start < declaration.span.start;
    };
    if (from != first && !starts_before(from[-1])) from = first;
    auto it = from;
    for (std::ptrdiff_t step = 1; it != last && starts_before(*it); step *= 2) {
      const auto probe = last - it > step ? it + step : last;
      if (probe != last && starts_before(*probe)) {
        it = probe + 1;
        continue;
      }
      it = std::partition_point(it + 1, probe, starts_before);
      break;
    }
    from = it;
    for (; it != last && it->span.start == declaration.span.start; ++it)
      if (names(*it, declaration, language))
        named.push_back({it->span.start, it->text(), &declaration});
  }
  write(spellings, named);
}

void apply_spellings(Spellings& spellings, const model::Module& module, lexer::Language language,
                     const lexer::TokenList& tokens) {
  if (module.declarations.empty()) return;
  const source::Span span = module.span;
  std::vector<Named> named;
  named.reserve(module.declarations.size());
  for (const model::Declaration& declaration : module.declarations) {
    // The tokens that overlap the module; they tile the text, so one starts at the place.
    const source::Span at = declaration.span;
    if (at.end <= span.start || at.start >= span.end) continue;
    const std::size_t i = tokens.first_from(at.start);
    if (i >= tokens.size()) continue;
    const lexer::Token token = tokens[i];
    if (token.span.start == at.start && names(token, declaration, language))
      named.push_back({at.start, token.text(), &declaration});
  }
  write(spellings, named);
}

Spellings source_spellings(const model::Module& module, lexer::Language language,
                           const lexer::TokenList& tokens) {
  Spellings spellings = module.interface ? module.interface->spellings : Spellings();
  apply_spellings(spellings, module, language, tokens);
  return spellings;
}

}  // namespace hdl_engine::analysis
