// Source spellings of a module's declared names.
#include "engine/analysis/spellings.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace hdl_engine::analysis {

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
  std::vector<std::pair<std::size_t, const model::Declaration*>> named;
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
    for (; it != last && it->span.start == declaration.span.start; ++it) {
      const lexer::Token& token = *it;
      if (token.kind != lexer::Kind::word || token.id != declaration.id ||
          token.span != declaration.span)
        continue;
      // A SystemVerilog key is the text itself; only VHDL needs the folded key made.
      if (language == lexer::Language::sv ? token.text() != declaration.name
                                          : token.key(language) != declaration.name)
        continue;
      named.emplace_back(static_cast<std::size_t>(it - first), &declaration);
    }
  }
  // In text order, so that of two tokens declaring one name the later has the last word; the
  // records that fit one token share its name, so their order among themselves is moot.
  if (!std::is_sorted(named.begin(), named.end())) std::sort(named.begin(), named.end());
  for (const auto& [at, declaration] : named) {
    const std::string_view text = first[static_cast<std::ptrdiff_t>(at)].text();
    if (text != declaration->name)
      spellings[declaration->name] = std::string(text);
    else
      spellings.erase(declaration->name);
  }
}

Spellings source_spellings(const model::Module& module, lexer::Language language,
                           std::span<const lexer::Token> tokens) {
  Spellings spellings = module.interface ? module.interface->spellings : Spellings();
  apply_spellings(spellings, module, language, tokens);
  return spellings;
}

}  // namespace hdl_engine::analysis
