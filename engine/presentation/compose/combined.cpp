// A derived text with a preparation's edits applied together.
#include "engine/presentation/compose/combined.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace hdl_engine::presentation::compose {

// Applies a batch of edits to a base token list and gives the new text with its tokens. combine
// runs the edits through a Composition, takes the resulting changes back in base coordinates, and
// relexes from the base tokens. relexed sorts the changes and joins those that touch, so that the
// lexer gets windows that lie apart; if two overlap, it calls the lexer without a change list.
lexer::TokenList relexed(std::shared_ptr<const std::string> text, const lexer::TokenList* before,
                         std::vector<lexer::Replaced> changes, lexer::Language language,
                         std::uint64_t& next_id) {
  if (!before) return lexer::lex(std::move(text), language);
  std::sort(changes.begin(), changes.end(), [](const lexer::Replaced& a, const lexer::Replaced& b) {
    return std::tie(a.from, a.to) < std::tie(b.from, b.to);
  });
  std::vector<lexer::Replaced> apart;
  apart.reserve(changes.size());
  for (const lexer::Replaced& change : changes) {
    if (!apart.empty() && change.from < apart.back().to)
      return lexer::incremental(std::move(text), *before, language, next_id).tokens;
    if (!apart.empty() && change.from == apart.back().to) {
      // Touching changes become one: [3,5) with 2 new bytes and [5,9) with 1 become [3,9) with 3.
      apart.back().to = change.to;
      apart.back().length += change.length;
    } else {
      apart.push_back(change);
    }
  }
  return lexer::incremental(std::move(text), *before, apart, language, next_id).tokens;
}

std::vector<lexer::Replaced> replaced(const std::vector<SourceEdit>& edits) {
  std::vector<lexer::Replaced> out;
  out.reserve(edits.size());
  for (const SourceEdit& edit : edits)
    out.push_back({edit.span.start, edit.span.end, edit.text.size()});
  return out;
}

Result<Combined> combine(const lexer::TokenList& base, std::vector<SourceEdit> edits,
                         lexer::Language language) {
  Combined combined(Composition(base.text()));
  if (auto message = combined.composition.apply(std::move(edits))) return Error{*message};
  combined.text = std::make_shared<const std::string>(combined.composition.text());
  // The composition's own edits are used because the given ones were moved into it. They are also
  // already joined, and without replacements that change nothing.
  combined.tokens = relexed(combined.text, &base, replaced(combined.composition.edits()), language,
                            combined.next_id);
  // Looks at comment tokens alone, so the same characters in a string literal do not count.
  for (const lexer::Token& token : combined.tokens.tokens())
    if (token.kind == lexer::Kind::comment && token.text().find("&id=") != std::string_view::npos) {
      combined.references = true;
      break;
    }
  return combined;
}

}  // namespace hdl_engine::presentation::compose
