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
  // Declarations by the id of their name token.
  std::vector<std::pair<std::uint64_t, const model::Declaration*>> by_id;
  by_id.reserve(module.declarations.size());
  for (const model::Declaration& declaration : module.declarations)
    by_id.emplace_back(declaration.id, &declaration);
  // The records lie in declaration order, so their addresses break ties as a stable sort
  // would, without its buffer.
  std::sort(by_id.begin(), by_id.end());

  const source::Span span = module.span;
  const auto first = std::partition_point(tokens.begin(), tokens.end(), [&](const lexer::Token& t) {
    return t.span.end <= span.start;
  });
  const auto last = std::partition_point(
      first, tokens.end(), [&](const lexer::Token& t) { return t.span.start < span.end; });
  const std::uint64_t lowest = by_id.front().first;
  const std::uint64_t highest = by_id.back().first;
  for (auto it = first; it != last; ++it) {
    const lexer::Token& token = *it;
    // Most words of a module are uses, and their ids lie outside the declarations' ids.
    if (token.kind != lexer::Kind::word || token.id < lowest || token.id > highest) continue;
    auto match =
        std::lower_bound(by_id.begin(), by_id.end(), token.id,
                         [](const auto& entry, std::uint64_t id) { return entry.first < id; });
    // The first declaration record of this name token that fits.
    for (; match != by_id.end() && match->first == token.id; ++match) {
      const model::Declaration& declaration = *match->second;
      if (declaration.span != token.span) continue;
      // A SystemVerilog key is the text itself; only VHDL needs the folded key made.
      if (language == lexer::Language::sv ? token.text() != declaration.name
                                          : token.key(language) != declaration.name)
        continue;
      if (token.text() != declaration.name)
        spellings[declaration.name] = std::string(token.text());
      else
        spellings.erase(declaration.name);
      break;
    }
  }
}

Spellings source_spellings(const model::Module& module, lexer::Language language,
                           std::span<const lexer::Token> tokens) {
  Spellings spellings = module.interface ? module.interface->spellings : Spellings();
  apply_spellings(spellings, module, language, tokens);
  return spellings;
}

}  // namespace hdl_engine::analysis
