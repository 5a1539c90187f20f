// Adding a state: the branch pattern, the enumeration and its base range, the place of the
// new branch, the new state's record, and the identity check new diagram objects share.
#include "engine/fsm/new_state.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/records.hpp"

namespace hdl_engine::fsm::state_edit {
namespace {

using lexer::Language;

// Shared by three refusals in `widen`: a left bound that is no plain decimal, a right bound that
// is none, and a new left bound that would not fit in 64 bits.
constexpr std::string_view kParameterized =
    "Parameterized state widths must be adjusted in HDL before adding a state.";

// Digits with at most one leading "+", fitting in 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, digit 5 still fits (it gives the 64-bit maximum), while digit 6 lowers
    // the quotient to ...160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<lexer::Token> significant_tokens(const lexer::TokenList& tokens, source::Span span) {
  std::vector<lexer::Token> out;
  for (std::size_t i = tokens.first_from(span.start); i < tokens.size(); ++i) {
    const lexer::Token& token = tokens[i];
    // Tokens come in text order, so the first one ending past the span ends the walk; a token
    // straddling the end is left out.
    if (token.span.end > span.end) break;
    if (token.span.start >= span.start && lexer::significant(token)) out.push_back(token);
  }
  return out;
}

// The pointer returned points into `region.assignments`, so it is valid only while the region
// lives and that vector is unchanged. `state` is compared as given and must already be a key,
// whereas `next` is turned into one here.
Result<const model::Assignment*> branch_pattern(const model::Region& region,
                                                std::string_view state, std::string_view next,
                                                Language language) {
  // The branch must write the next state: copying an output's target would give the output
  // a state literal and the new state no transition.
  for (const model::Assignment& a : region.assignments)
    if (a.case_branch && a.case_selector &&
        lexer::expression_key(*a.case_selector, language) == state &&
        lexer::expression_key(a.target, language) == lexer::expression_key(next, language))
      return &a;
  return Error{"The state machine needs an explicit case statement."};
}

// Works outward from the first state's literal: the nearest opening bracket before it, the nearest
// closing one after it, then a check of what precedes the opening one. The indexes returned count
// within `tokens`, so `widen` must be given the same sequence.
Result<Enumeration> enumeration(std::span<const lexer::Token> tokens, source::Span first_state,
                                Language language) {
  const bool vhdl = language == Language::vhdl;
  const auto key = [&](std::size_t i) { return tokens[i].key(language); };
  std::size_t anchor = tokens.size();
  for (std::size_t i = 0; i < tokens.size() && anchor == tokens.size(); ++i)
    if (tokens[i].span == first_state) anchor = i;
  if (anchor == tokens.size()) return Error{"The state declaration is unavailable."};
  constexpr std::string_view kNotEnumerated =
      "State creation currently requires an enumerated state type.";
  std::optional<std::size_t> open;
  for (std::size_t i = anchor; i-- > 0 && !open;)
    if (key(i) == (vhdl ? "(" : "{")) open = i;
  if (!open) return Error{std::string(kNotEnumerated)};
  std::optional<std::size_t> close;
  for (std::size_t i = anchor; i < tokens.size() && !close; ++i)
    if (key(i) == (vhdl ? ")" : "}")) close = i;
  if (!close) return Error{"Complete the state enumeration first."};
  bool enumerated = false;
  if (vhdl) {
    enumerated = *open > 0 && key(*open - 1) == "is";
  } else {
    // The base type may stand between "enum" and the brace, so the walk back passes over it.
    // Stopping at ";" keeps an "enum" of an earlier declaration from vouching for this brace.
    for (std::size_t i = *open; i-- > 0;) {
      const std::string k = key(i);
      if (k == ";") break;
      if (k == "enum") {
        enumerated = true;
        break;
      }
    }
  }
  if (!enumerated) return Error{std::string(kNotEnumerated)};
  // `widen` takes the new literal's value from the number of members, which holds only while the
  // literals count up from zero implicitly.
  for (std::size_t i = *open + 1; i < *close; ++i)
    if (tokens[i].text() == "=")
      return Error{"Explicit state encodings need an encoding value before adding a state."};
  return Enumeration{*open, *close};
}

Result<std::optional<presentation::SourceEdit>> widen(std::span<const lexer::Token> tokens,
                                                      const Enumeration& enumeration) {
  const auto key = [&](std::size_t i) { return tokens[i].key(Language::sv); };
  // Commas plus one gives the member count, which is also the next implicit value. For {A, B, C}
  // it is 3, which needs 2 bits; for four members it is 4, which needs 3.
  std::uint64_t members = 1;
  for (std::size_t i = enumeration.open + 1; i < enumeration.close; ++i)
    members += key(i) == "," ? 1 : 0;
  // The new literal's value is `members`.
  std::uint64_t needed = 0;
  // Counts the bits of `members`, which is at least 1, so `needed` is too and `needed - 1` below
  // cannot wrap.
  for (std::uint64_t rest = members; rest; rest >>= 1) ++needed;
  // The base: the tokens between "enum" and "{", in text order.
  std::size_t first = enumeration.open;
  while (first > 0 && key(first - 1) != "enum") --first;
  const std::span<const lexer::Token> base = tokens.subspan(first, enumeration.open - first);
  std::optional<std::size_t> colon;
  for (std::size_t i = base.size(); i-- > 0 && !colon;)
    if (base[i].key(Language::sv) == ":") colon = i;
  if (!colon) {
    // A one-bit type holds two values only; the enumeration's own range is the fix.
    const bool one_bit =
        (base.size() == 1 || (base.size() == 2 && base[1].key(Language::sv) == "unsigned")) &&
        (base[0].key(Language::sv) == "logic" || base[0].key(Language::sv) == "bit" ||
         base[0].key(Language::sv) == "reg");
    // No edit for a base other than a bare one-bit type, such as an empty one, nor for a single
    // member, since the new value 1 fits in one bit.
    if (!one_bit || needed <= 1) return std::optional<presentation::SourceEdit>();
    const std::uint64_t at = tokens[enumeration.open].span.start;
    // An empty span makes this a pure insertion before the brace: "enum logic {A, B}" has new
    // value 2, needs 2 bits and becomes "enum logic [1:0] {A, B}".
    return std::optional<presentation::SourceEdit>(presentation::SourceEdit{
        {at, at}, "[" + std::to_string(needed - 1) + ":0] "});
  }
  if (*colon == 0 || *colon + 1 >= base.size())
    return Error{"The state encoding range is incomplete."};
  const std::optional<std::uint64_t> left = unsigned_decimal(base[*colon - 1].text());
  if (!left) return Error{std::string(kParameterized)};
  const std::optional<std::uint64_t> right = unsigned_decimal(base[*colon + 1].text());
  if (!right) return Error{std::string(kParameterized)};
  // Subtracts the smaller bound from the larger, so the unsigned difference cannot wrap and either
  // direction of range is measured.
  const std::uint64_t width_less_one = *left > *right ? *left - *right : *right - *left;
  if (width_less_one >= needed - 1) return std::optional<presentation::SourceEdit>();
  // Comes after the width test, so an ascending range that is already wide enough passes with no
  // edit. Only a descending one is widened, because the edit replaces the left bound as the high
  // end.
  if (*right > *left)
    return Error{"Expand the ascending state encoding range in HDL before adding a state."};
  if (*right > std::numeric_limits<std::uint64_t>::max() - (needed - 1))
    return Error{std::string(kParameterized)};
  // The right bound stays and only the left token is replaced: when 3 bits are needed, [1:0]
  // becomes [2:0] and [5:4] becomes [6:4].
  return std::optional<presentation::SourceEdit>(
      presentation::SourceEdit{base[*colon - 1].span, std::to_string(*right + needed - 1)});
}

std::uint64_t branch_position(const model::Region& region, const model::CaseBranch& pattern,
                              std::span<const lexer::Token> tokens, std::uint64_t case_end,
                              Language language) {
  const bool vhdl = language == Language::vhdl;
  for (const model::CaseStatement& statement : region.case_statements) {
    // The selector's span, not its text, identifies the statement, so another case over the same
    // variable in the region is not mistaken for it.
    if (statement.selector_span != pattern.selector_span) continue;
    for (const model::CaseChoice& choice : statement.choices) {
      if (lexer::identifier_key(lexer::trim_white_space(choice.value), language) !=
          (vhdl ? "others" : "default"))
        continue;
      if (!vhdl) return choice.choice_span.start;
      const auto after = std::find_if(tokens.begin(), tokens.end(), [&](const lexer::Token& t) {
        return t.span.start >= choice.choice_span.start;
      });
      // The choice's span starts after "when", so the insertion point is the token before it. This
      // relies on `tokens` being in text order and free of spaces and comments, as
      // `significant_tokens` yields them.
      if (after != tokens.begin()) return std::prev(after)->span.start;
    }
    // The matching statement has been searched without finding a place, so the new branch goes at
    // `case_end`.
    break;
  }
  return case_end;
}

json::Value layout_record(std::string_view id, std::string_view target,
                          std::string_view view_key, json::Value place) {
  json::Value views = json::Value::object();
  // `place` is stored under the view's key, so a record can hold a separate position for each
  // view; a new one starts with just this view.
  views.set(std::string(view_key), std::move(place));
  json::Value record = json::Value::object();
  record.set("id", json::Value(id));
  record.set("target", json::Value(target));
  record.set("version", json::Value(std::uint64_t{1}));
  record.set("views", std::move(views));
  return record;
}

json::Value state_record(std::string_view id, std::string_view view_key, double x, double y) {
  json::Value place = json::Value::object();
  place.set("x", json::Value(x));
  place.set("y", json::Value(y));
  return layout_record(id, "state", view_key, std::move(place));
}

bool identity_refused(const lexer::TokenList& tokens, std::string_view identity) {
  const presentation::Metadata metadata = presentation::annotations_with_spans(tokens.tokens());
  // Any metadata diagnostic refuses every identity, not just the one asked about, since
  // annotations that were not read properly cannot show that it is free.
  if (!metadata.diagnostics.empty() ||
      presentation::identity_in_use(metadata.annotations, identity))
    return true;
  // A record bound to no object still holds its identity: compaction would overwrite it.
  const auto records = presentation::data::records(tokens.tokens());
  // Records that fail to read also refuse the identity; `ok()` is tested first because `value()`
  // is meaningful only on success.
  return !records.ok() || records.value().find(identity) != records.value().end();
}

}  // namespace hdl_engine::fsm::state_edit
