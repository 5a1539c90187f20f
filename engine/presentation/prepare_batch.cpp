// Batches of appearance edits: one reading of the metadata, and the collisions between parts.
#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/compose/combined.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/prepare.hpp"

namespace hdl_engine::presentation {
namespace {

// Prepares several edits against one reading of the document and checks that they can be applied
// together. prepare_batch compares objects and new identities first, then the spans of all source
// edits. The validate_combined overloads take finished edits, build the edited text and read its
// metadata again; they differ in whether they lex from scratch or reuse the base document's tokens
// and index. Both stages rely on sort_checked for order and collisions.
constexpr std::string_view kConflict =
    "Diagram presentation edits conflict. Refresh the source before retrying.";

// Sorts by span and refuses overlaps and two edits at one start; an insertion exactly at the
// end of a replaced range passes.
std::optional<std::string> sort_checked(std::vector<SourceEdit>& edits) {
  // Sorting by end as well puts an empty span before a longer one at the same start, though such a
  // pair is then refused.
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    return std::tie(a.span.start, a.span.end) < std::tie(b.span.start, b.span.end);
  });
  // Comparing neighbours is enough, because each accepted edit starts at or after the end of the
  // one before. A replacement 5-10 followed by an insertion 10-10 passes; 10-10 next to 10-20
  // fails, since their order would be ambiguous.
  for (std::size_t k = 1; k < edits.size(); ++k)
    if (edits[k].span.start < edits[k - 1].span.end ||
        edits[k].span.start == edits[k - 1].span.start)
      return std::string(kConflict);
  return std::nullopt;
}

// The flag keeps a record's place apart from an object's span with the same numbers: {true,40,90}
// and {false,40,90} are different keys.
struct Place {
  bool existing;
  std::uint64_t start;
  std::uint64_t end;
  friend bool operator==(const Place&, const Place&) = default;
};

struct PlaceHash {
  std::size_t operator()(const Place& place) const {
    // Mixes all three members, so equal places hash alike as the set requires. The unsigned
    // arithmetic may wrap without harm. The hash serves this set alone and is never stored.
    const std::uint64_t mixed = (place.start * 0x9E3779B97F4A7C15ULL) ^
                                (place.end + 0x632BE59BD9B4E019ULL + (place.start << 6)) ^
                                static_cast<std::uint64_t>(place.existing);
    return std::hash<std::uint64_t>{}(mixed);
  }
};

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
  // No edit sees the effect of another, so clashes between them have to be found afterwards. The
  // first failure ends the batch and nothing of it is returned.
  for (const PresentationEdit& edit : edits) {
    auto one = prepare(context, edit);
    if (!one.ok()) return Error{one.error()};
    prepared.push_back(std::move(one).value());
  }
  // An object is its existing record's place, or the span where its new record goes. Only
  // membership is asked: the sets are hashed.
  std::unordered_set<Place, PlaceHash> objects;
  objects.reserve(edits.size());
  // The edits outlive the check: their identities are compared where they stand.
  std::unordered_set<std::string_view> identities;
  identities.reserve(edits.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::vector<SourceEdit>& list = prepared[i];
    count += list.size();
    // A prepared list with a span that covers text is treated as existing; the two insertions of a
    // new record are both empty.
    const bool existing = std::any_of(list.begin(), list.end(), [](const SourceEdit& e) {
      return e.span.start != e.span.end;
    });
    // New records are compared by the whole object span: an object at 40 to 90 gives
    // {false,40,90}, so a second edit of it is caught here with a clearer message than the span
    // check would give.
    const source::Span place = existing ? list.front().span : edits[i].node_span;
    if (!objects.insert({existing, place.start, place.end}).second)
      return Error{"A diagram presentation batch cannot edit the same object twice."};
    // Each new identity was checked against the unedited document, where a twin in the same batch
    // doesn't show yet.
    if (!existing && !identities.insert(edits[i].id).second)
      return Error{"A diagram presentation batch cannot repeat a new object identity."};
  }
  std::vector<SourceEdit> all;
  all.reserve(count);
  // The lists are emptied only now, after the loop above has read their spans.
  for (std::vector<SourceEdit>& list : prepared)
    for (SourceEdit& edit : list) all.push_back(std::move(edit));
  // Catches what the object check can't. New records for objects at 10-20 and 20-30 both insert at
  // 20, so the batch is refused although the objects differ.
  if (auto conflict = sort_checked(all)) return Error{std::move(*conflict)};
  return all;
}

namespace {

constexpr std::string_view kInvalidCombined =
    "The combined layout changes repeat or invalidate a source identity.";

// Nothing when the combined text's metadata reads cleanly. With `derived` (the base text's
// tokens, their parse and what is kept of them), its named references read the base's index
// moved onto the combined text when only comments and white space differ (the objects then
// move without changing); what the check read stays in `combined`.
std::optional<std::string> check(compose::Combined& combined,
                                 const data::compact::Derived* derived, lexer::Language language) {
  if (derived && combined.references) {
    combined.significant = lexer::significant_tokens(combined.tokens);
    // Local storage handed to significant, declared outside the call because the returned
    // reference may point into it and is used until the index has been moved.
    std::optional<std::vector<lexer::Token>> own;
    const std::vector<lexer::Token>& before = derived->significant(own);
    // When the significant tokens differ, the index stays unset and the outline below carries a
    // null one, so the base's index is never applied to text with other code.
    if (lexer::same_tokens(before, *combined.significant))
      combined.index =
          derived->moved_index(*combined.text, before, *combined.significant, language);
  }
  const Outline given{nullptr, language, combined.index ? &*combined.index : nullptr};
  // The reading and the records are stored in combined even when diagnostics follow, so the caller
  // can look at them after a failure.
  combined.reading = annotations_and_records(combined.tokens.tokens(), given, combined.records);
  if (!combined.reading->diagnostics.empty()) return std::string(kInvalidCombined);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_combined(std::string_view text, lexer::Language language,
                                             std::span<const SourceEdit> edits) {
  // The caller's edits are const and may be in any order, so a copy is sorted.
  std::vector<SourceEdit> sorted(edits.begin(), edits.end());
  if (auto conflict = sort_checked(sorted)) return conflict;
  compose::Composition composition(text);
  if (auto failed = composition.apply(std::move(sorted))) return failed;
  const lexer::TokenList edited =
      lexer::lex(std::make_shared<const std::string>(composition.text()), language);
  // Nothing of a base document is at hand here, so the edited text is lexed and read as a whole.
  if (!annotations_with_spans(edited.tokens(), nullptr, Outline{nullptr, language}).diagnostics.empty())
    return std::string(kInvalidCombined);
  return std::nullopt;
}

std::optional<std::string> validate_combined(const lexer::TokenList& tokens,
                                             lexer::Language language,
                                             std::span<const SourceEdit> edits,
                                             const model::SyntaxGraph* outline) {
  std::vector<SourceEdit> sorted(edits.begin(), edits.end());
  if (auto conflict = sort_checked(sorted)) return conflict;
  auto combined = compose::combine(tokens, std::move(sorted), language);
  if (!combined.ok()) return combined.error();
  // Without an outline there is no base parse to reuse, and check reads the combined tokens on
  // their own.
  if (!outline) return check(combined.value(), nullptr, language);
  // The base's metadata plays no part in this check, so an empty one fills the place. Being
  // static, it outlives whatever derived keeps of it.
  static const Metadata kNone;
  const data::compact::Derived derived{tokens, *outline, kNone};
  return check(combined.value(), &derived, language);
}

std::optional<std::string> validate_combined(const data::compact::Derived& derived,
                                             lexer::Language language,
                                             std::span<const SourceEdit> edits,
                                             std::optional<compose::Combined>& combined) {
  std::vector<SourceEdit> sorted(edits.begin(), edits.end());
  if (auto conflict = sort_checked(sorted)) return conflict;
  auto made = compose::combine(derived.tokens, std::move(sorted), language);
  if (!made.ok()) return made.error();
  // Handed over before the check, so the caller has the combined text even when its metadata is
  // refused. If sorting or combining fails, the caller's value is left as it was.
  combined = std::move(made).value();
  return check(*combined, &derived, language);
}

}  // namespace hdl_engine::presentation
