// Batches of appearance edits: one reading of the metadata, and the collisions between parts.
#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/prepare.hpp"

namespace hdl_engine::presentation {
namespace {

constexpr std::string_view kConflict =
    "Diagram presentation edits conflict. Refresh the source before retrying.";

// Sorts by span and refuses overlaps and two edits at one start; an insertion exactly at the
// end of a replaced range passes.
std::optional<std::string> sort_checked(std::vector<SourceEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    return std::tie(a.span.start, a.span.end) < std::tie(b.span.start, b.span.end);
  });
  for (std::size_t k = 1; k < edits.size(); ++k)
    if (edits[k].span.start < edits[k - 1].span.end ||
        edits[k].span.start == edits[k - 1].span.start)
      return std::string(kConflict);
  return std::nullopt;
}

}  // namespace

Result<std::vector<SourceEdit>> prepare_batch(std::span<const lexer::Token> tokens,
                                              const std::vector<model::Graphic>& views,
                                              lexer::Language language,
                                              std::span<const PresentationEdit> edits) {
  return prepare_batch(PreparationContext(tokens, views, language), edits);
}

Result<std::vector<SourceEdit>> prepare_batch(const PreparationContext& context,
                                              std::span<const PresentationEdit> edits) {
  std::vector<std::vector<SourceEdit>> prepared;
  prepared.reserve(edits.size());
  for (const PresentationEdit& edit : edits) {
    auto one = prepare(context, edit);
    if (!one.ok()) return Error{one.error()};
    prepared.push_back(std::move(one).value());
  }
  // An object is its existing record's place, or the span where its new record goes.
  std::set<std::tuple<bool, std::uint64_t, std::uint64_t>> objects;
  std::set<std::string, std::less<>> identities;
  std::vector<SourceEdit> all;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::vector<SourceEdit>& list = prepared[i];
    const bool existing = std::any_of(list.begin(), list.end(), [](const SourceEdit& e) {
      return e.span.start != e.span.end;
    });
    const source::Span place = existing ? list.front().span : edits[i].node_span;
    if (!objects.emplace(existing, place.start, place.end).second)
      return Error{"A diagram presentation batch cannot edit the same object twice."};
    if (!existing && !identities.insert(edits[i].id).second)
      return Error{"A diagram presentation batch cannot repeat a new object identity."};
    for (const SourceEdit& edit : list) all.push_back(edit);
  }
  if (auto conflict = sort_checked(all)) return Error{std::move(*conflict)};
  return all;
}

namespace {

// The named-object index of the edited text when its references need one and `outline`, the
// parse of `tokens`, stands for its parse: edits that change only comments and white space
// move the objects without changing them.
std::optional<named::Index> moved_index(const lexer::TokenList& tokens,
                                        const model::SyntaxGraph& outline,
                                        lexer::Language language, const lexer::TokenList& edited) {
  const auto tokens_of = edited.tokens();
  const bool references =
      std::any_of(tokens_of.begin(), tokens_of.end(), [](const lexer::Token& token) {
        return token.kind == lexer::Kind::comment &&
               token.text().find("&id=") != std::string_view::npos;
      });
  if (!references) return std::nullopt;
  const std::vector<lexer::Token> before = lexer::significant_tokens(tokens);
  const std::vector<lexer::Token> after = lexer::significant_tokens(edited);
  if (!lexer::same_tokens(before, after)) return std::nullopt;
  return named::Index::from_outline(tokens.tokens(), outline, language)
      .moved(edited.text(), before, after);
}

// `tokens`, when given, are those of `text`: the edited text's are then lexed from them, in
// proportion to the edits; `outline`, when given too, is their parse.
std::optional<std::string> validate_with(std::string_view text, const lexer::TokenList* tokens,
                                         const model::SyntaxGraph* outline,
                                         lexer::Language language,
                                         std::span<const SourceEdit> edits) {
  std::vector<SourceEdit> sorted(edits.begin(), edits.end());
  if (auto conflict = sort_checked(sorted)) return conflict;
  compose::Composition composition(text);
  if (auto failed = composition.apply(std::move(sorted))) return failed;
  auto combined = std::make_shared<const std::string>(composition.text());
  // Tokens lexed anew are numbered far above the document's own, so that ids stay apart.
  std::uint64_t next_id = lexer::kAsideIds;
  const lexer::TokenList edited = tokens
                                      ? lexer::incremental(combined, *tokens, language, next_id).tokens
                                      : lexer::lex(combined, language);
  std::optional<named::Index> index;
  if (tokens && outline) index = moved_index(*tokens, *outline, language, edited);
  const Outline given{nullptr, language, index ? &*index : nullptr};
  if (!annotations_with_spans(edited.tokens(), nullptr, given).diagnostics.empty())
    return std::string("The combined layout changes repeat or invalidate a source identity.");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_combined(std::string_view text, lexer::Language language,
                                             std::span<const SourceEdit> edits) {
  return validate_with(text, nullptr, nullptr, language, edits);
}

std::optional<std::string> validate_combined(const lexer::TokenList& tokens,
                                             lexer::Language language,
                                             std::span<const SourceEdit> edits,
                                             const model::SyntaxGraph* outline) {
  return validate_with(tokens.text(), &tokens, outline, language, edits);
}

}  // namespace hdl_engine::presentation
