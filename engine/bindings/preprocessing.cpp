/*
 * Scans a document's tokens once for directives, then answers whether preprocessing may change the
 * text of a given span. The constructor leaves three summaries: where the directives start, the
 * conditional depth after each conditional, and the earliest offset from which all later text is
 * in doubt. reaches() only compares against these and binary-searches them, so it relies on the
 * scan having met the tokens by ascending start.
 */
#include "engine/bindings/preprocessing.hpp"

#include <algorithm>
#include <string_view>

#include "engine/bindings/scopes.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::bindings {

PreprocessingReach::PreprocessingReach(std::span<const model::Module> modules,
                                       const lexer::TokenList& tokens,
                                       lexer::Language language) {
  const std::string_view text = tokens.text();
  std::vector<source::Span> spans;
  spans.reserve(modules.size());
  for (const model::Module& module : modules) spans.push_back(module.span);
  std::sort(spans.begin(), spans.end(),
            [](source::Span a, source::Span b) { return a.start < b.start; });
  // Only the last module starting at or before the offset is tested, which is enough while modules
  // do not overlap. With [10,50) and [60,90), offset 55 picks the first and fails on its end.
  const auto in_module = [&](std::uint64_t at) {
    const auto after = std::partition_point(spans.begin(), spans.end(),
                                            [&](source::Span m) { return m.start <= at; });
    return after != spans.begin() && at < after[-1].end;
  };
  std::uint64_t definition_end = 0;  // the end of the last definition's body
  std::uint32_t depth = 0;
  scopes::any_token(tokens, [&](const lexer::Token& t) {
    if (!t.requires_binding_expansion(language)) return false;
    directives_.push_back(t.span.start);
    // For other languages no nesting is kept: the first such directive puts everything after it in
    // doubt.
    if (language != lexer::Language::sv) {
      reaches_on_ = std::min(reaches_on_, t.span.start);
      return false;
    }
    // A use inside a definition's body is expanded where the macro is used, not here.
    if (t.span.start < definition_end) return false;
    const std::string_view word = t.text();
    if (word == "`define") {
      definition_end = lexer::directive_line_end(text, t.span.end);
    } else if (word == "`ifdef" || word == "`ifndef") {
      nesting_.emplace_back(t.span.start, ++depth);
    } else if (word == "`endif") {
      // An unmatched `endif stays at depth 0, as the unsigned count would otherwise wrap and mark
      // all later text conditional.
      if (depth > 0) --depth;
      nesting_.emplace_back(t.span.start, depth);
    } else if (word == "`undef" || word == "`undefineall" || word == "`else" ||
               word == "`elsif") {
      // Within the nesting already counted, or about macros only.
    } else if (word == "`include" || word == "`begin_keywords" || word == "`end_keywords" ||
               word == "`pragma" || !in_module(t.span.start)) {
      // A macro used inside a module changes that module's text, which holds it.
      reaches_on_ = std::min(reaches_on_, t.span.start);
    }
    return false;
  });
}

bool PreprocessingReach::reaches(source::Span span) const {
  if (directives_.empty()) return false;
  // Strictly before: a directive starting exactly at the span's start is caught by the lookup
  // below.
  if (reaches_on_ < span.start) return true;
  const auto inside = std::lower_bound(directives_.begin(), directives_.end(), span.start);
  if (inside != directives_.end() && *inside < span.end) return true;
  // The last entry before the span gives its depth: with (100,1) and (200,0), a span starting at
  // 150 is reached, one at 250 is not.
  const auto after = std::partition_point(
      nesting_.begin(), nesting_.end(),
      [&](const std::pair<std::uint64_t, std::uint32_t>& n) { return n.first < span.start; });
  return after != nesting_.begin() && after[-1].second > 0;
}

}  // namespace hdl_engine::bindings
