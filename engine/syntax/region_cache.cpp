// Taking regions over from the previous parse: the reuse and cache checks, and span shifting.
#include <algorithm>
#include <limits>
#include <utility>

#include "engine/syntax/cut.hpp"
#include "engine/syntax/parser.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::syntax {
namespace {

// Unsigned arithmetic wraps, so adding the two's complement of a negative delta subtracts.
void shift(source::Span& span, std::int64_t delta) {
  span.start += static_cast<std::uint64_t>(delta);
  span.end += static_cast<std::uint64_t>(delta);
}

bool boundary(std::string_view text, std::uint64_t at) {
  if (at > text.size()) return false;
  if (at == text.size()) return true;
  const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(at)]);
  return (byte & 0xC0) != 0x80;
}

}  // namespace

void Parser::shift_cases(std::vector<model::CaseStatement>& statements, std::int64_t delta) {
  for (model::CaseStatement& statement : statements) {
    shift(statement.selector_span, delta);
    shift(statement.span, delta);
    for (model::CaseChoice& choice : statement.choices) {
      shift(choice.choice_span, delta);
      shift(choice.body_span, delta);
    }
  }
}

void shift_region(model::Region& region, std::int64_t delta) {
  Parser::shift_cases(region.case_statements, delta);
  for (model::Assignment& assignment : region.assignments) {
    shift(assignment.span, delta);
    shift(assignment.value_span, delta);
    for (model::ProceduralDelay& delay : assignment.delays) shift(delay.span, delta);
    if (assignment.case_branch) {
      shift(assignment.case_branch->selector_span, delta);
      shift(assignment.case_branch->choice_span, delta);
      shift(assignment.case_branch->body_span, delta);
    }
  }
}

std::optional<Parser::Reused> Parser::reuse(std::size_t index, std::size_t limit) {
  if (previous_cache == nullptr || index >= count()) return std::nullopt;
  const lexer::Token& first = tokens[index];
  const auto entry = previous_cache->find(first.id);
  if (entry == previous_cache->end() || !entry->second.region.complete) return std::nullopt;
  CachedRegion& old = entry->second;

  const std::uint64_t start = first.span.start;
  const std::uint64_t length = old.text.size();
  if (length > std::numeric_limits<std::uint64_t>::max() - start) return std::nullopt;
  const std::uint64_t finish = start + length;
  if (!boundary(text, start) || !boundary(text, finish)) return std::nullopt;
  if (cut(text, {start, finish}) != old.text) return std::nullopt;
  const std::uint64_t bound = limit < count() ? tokens[limit].span.start : text.size();
  if (finish > bound) return std::nullopt;

  const auto after = std::lower_bound(
      tokens.begin() + static_cast<std::ptrdiff_t>(index), tokens.end(), finish,
      [](const lexer::Token& token, std::uint64_t at) { return token.span.start < at; });
  const auto next = static_cast<std::size_t>(after - tokens.begin());

  // Where a region ends can depend on the token after it, and a label stands before it: the
  // equal text alone does not prove that reading it afresh would give the same region. Nor
  // does it when the text now ends inside a longer token ("end" grown into "endx").
  if (next == index || tokens[next - 1].span.end != finish) return std::nullopt;
  if (language == lexer::Language::sv && is(next, "else")) return std::nullopt;
  if (language == lexer::Language::vhdl && old.region.kind == "assignment" && !is(next, ";"))
    return std::nullopt;
  if (language == lexer::Language::vhdl && old.region.kind == "process") {
    const bool labelled = index >= 2 && is(index - 1, ":");
    if (labelled ? word(index - 2) != old.region.name
                 : old.region.name.rfind("process ", 0) != 0)
      return std::nullopt;
  }

  const auto delta = static_cast<std::int64_t>(start - old.region.span.start);
  Reused out{std::move(old.region), next};
  out.region.span = {start, finish};
  shift_region(out.region, delta);
  ++reused_regions;
  next_cache.insert_or_assign(out.region.id, CachedRegion{out.region, std::move(old.text)});
  return out;
}

model::Region Parser::cached(model::Region fresh) {
  std::stable_sort(fresh.case_statements.begin(), fresh.case_statements.end(),
                   [](const model::CaseStatement& a, const model::CaseStatement& b) {
                     return a.span.start < b.span.start;
                   });
  std::string current(cut(text, fresh.span));
  model::Region result;
  const auto entry =
      previous_cache != nullptr ? previous_cache->find(fresh.id) : RegionCache::iterator();
  if (previous_cache != nullptr && entry != previous_cache->end() &&
      entry->second.text == current) {
    result = std::move(entry->second.region);
    const auto delta = static_cast<std::int64_t>(fresh.span.start - result.span.start);
    result.span = fresh.span;
    result.name = std::move(fresh.name);
    shift_region(result, delta);
    ++reused_regions;
  } else {
    result = std::move(fresh);
    ++parsed_regions;
  }
  next_cache.insert_or_assign(result.id, CachedRegion{result, std::move(current)});
  return result;
}

}  // namespace hdl_engine::syntax
