// Regrouping blocks: the checks that make moving source safe, the comments that move along,
// and the edits.
#include "engine/blocks/edit/regroup.hpp"

#include <algorithm>

#include "engine/lexer/lexer.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::blocks::edit::regroup {

namespace {

// Line breaks are left out on purpose: the callers test parts of a single line with this.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool line_break(char c) { return c == '\n' || c == '\r'; }

// Empty text counts as blank, so a range that starts in the first column is treated like an
// indented one.
bool only_blanks(std::string_view text) { return std::all_of(text.begin(), text.end(), blank); }

bool metadata_comment(const lexer::Token& token) {
  return token.kind == lexer::Kind::comment && comment_body(token.text()).starts_with("@vorlen.");
}

// Whether the body names a synthesis pragma: one of the words, then the end or white space.
bool pragma(std::string_view body) {
  // Lowering only ASCII letters keeps the byte length, so the positions below fit the body as
  // well. "Synthesis off" matches, while "synthesis_note" does not, as an underscore follows the
  // word.
  std::string lower(body);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view word : {"pragma", "synthesis", "synopsys", "translate_off", "translate_on"}) {
    if (!std::string_view(lower).starts_with(word)) continue;
    if (lower.size() == word.size()) return true;
    std::size_t at = word.size();
    if (unicode::is_white_space(unicode::decode_utf8(lower, at))) return true;
  }
  return false;
}

}  // namespace

std::string_view comment_body(std::string_view comment) {
  if (comment.starts_with("//") || comment.starts_with("--") || comment.starts_with("/*"))
    comment.remove_prefix(2);
  if (comment.ends_with("*/")) comment.remove_suffix(2);
  return unicode::trim_white_space(comment);
}

// A position past the end is clamped to the text's length. In "ab\ncd" position 4 gives 3, the
// index of "c", and position 3 gives 3 too.
std::uint64_t line_start(std::string_view text, std::uint64_t position) {
  for (std::uint64_t i = std::min<std::uint64_t>(position, text.size()); i > 0; --i)
    if (line_break(text[i - 1])) return i;
  return 0;
}

// Tokens are scanned in source order, so the message names the first obstacle and not the gravest.
// A token that starts exactly at the end lies outside the range.
std::optional<std::string> compiler_context(const lexer::TokenList& tokens, std::uint64_t start,
                                            std::uint64_t end) {
  std::size_t i = tokens.first_from(start);
  // A token that begins before the start but reaches past it still counts, so the scan steps back
  // onto it.
  if (i > 0 && tokens[i - 1].span.end > start) --i;
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(i); it != tokens.end(); ++it) {
    const lexer::Token token = *it;
    if (token.span.start >= end) break;
    if (token.kind == lexer::Kind::comment && pragma(comment_body(token.text())))
      return "Regrouping across compiler pragma comments is not available. Keep the blocks "
             "within one compiler context.";
    if (token.kind == lexer::Kind::directive)
      return "Regrouping across compiler directives is not available. Keep the blocks within "
             "one directive-free source region.";
    if (token.kind == lexer::Kind::error)
      return "Correct the HDL token errors before regrouping these blocks.";
  }
  return std::nullopt;
}

// The result has one range per input range, in the same order. Widened neighbours may overlap or
// leave an enclosing block; the caller has to check for both.
std::vector<source::Span> with_comments(const Grouping& grouping,
                                        std::span<const source::Span> ranges) {
  const std::string_view text = grouping.text;
  const lexer::TokenList& tokens = grouping.tokens;
  std::vector<source::Span> out;
  for (const source::Span range : ranges) {
    // Backwards: the range's own line, then comment lines directly above.
    std::uint64_t start = range.start;
    // The indentation is taken along only when nothing else precedes the range on its line. After
    // other code the start stays put, so that code is not moved.
    const std::uint64_t own_line = line_start(text, range.start);
    if (only_blanks(text.substr(own_line, range.start - own_line))) start = own_line;
    // Space tokens are passed over whatever breaks they hold, so an empty line does not detach a
    // comment from the range below. Code or a metadata comment ends the walk, which keeps another
    // block's marker from being carried off.
    for (std::size_t i = tokens.first_from(range.start); i > 0; --i) {
      const lexer::Token token = tokens[i - 1];
      if (token.span.end > range.start) continue;
      if (token.kind == lexer::Kind::space) continue;
      if (token.kind != lexer::Kind::comment || metadata_comment(token)) break;
      const std::uint64_t line = line_start(text, token.span.start);
      // A comment that follows code on its line belongs to that code. For "a = b; // note" above
      // the range, the walk stops and the note stays behind.
      if (!only_blanks(text.substr(line, token.span.start - line))) break;
      start = std::min(start, line);
    }

    // Forwards: comments on the range's last line.
    std::uint64_t end = range.end;
    // Spaces do not advance the end by themselves; only an accepted comment does. That way the
    // text between the end and the next token still shows whether a line break was crossed. A
    // comment spanning several lines is taken whole, and the scan goes on from where it closes.
    for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(range.end));
         it != tokens.end(); ++it) {
      const lexer::Token token = *it;
      const std::string_view between = text.substr(end, token.span.start - end);
      if (std::any_of(between.begin(), between.end(), line_break)) break;
      if (token.kind == lexer::Kind::space) {
        if (std::any_of(token.text().begin(), token.text().end(), line_break)) break;
        continue;
      }
      if (token.kind != lexer::Kind::comment || metadata_comment(token)) break;
      end = token.span.end;
    }
    // The rest of the line, if blank, and its break.
    std::uint64_t rest = end;
    while (rest < text.size() && blank(text[rest])) ++rest;
    // When code follows on the same line, the end stays right after the last comment and that code
    // keeps its line break. At the end of the text there is no break to add.
    if (rest == text.size() || line_break(text[rest])) end = rest + newline_after(text, rest);
    out.push_back({start, end});
  }
  return out;
}

// Every check runs before any text is assembled, so a refusal yields no partial edits. The extents
// are checked first as they are, then again once widened by their comments.
Result<std::vector<presentation::SourceEdit>> prepare(const Grouping& grouping,
                                                      std::string_view id, std::string_view name,
                                                      std::span<const source::Span> spans,
                                                      const std::optional<std::string>& parent) {
  if (auto refused = grouping.validate_name(id, name)) return Error{*refused};
  if (spans.size() < 2) return Error{"Select at least two complete HDL blocks to regroup."};
  std::vector<Grouping::Extent> extents;
  for (const source::Span span : spans) {
    auto extent = grouping.extent(span, parent);
    if (!extent.ok()) return Error{extent.error()};
    extents.push_back(extent.value());
  }
  // The selection may come in any order, while the moved text keeps source order. The overlap test
  // below compares neighbours only, which is enough once the extents are sorted.
  std::stable_sort(extents.begin(), extents.end(), [](const auto& a, const auto& b) {
    return a.span.start < b.span.start;
  });
  for (std::size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].unit != extents[0].unit)
      return Error{"Regroup HDL blocks within the same module or architecture."};
    // Extents that merely touch, such as [10, 20) and [20, 30), are accepted.
    if (extents[i].span.start < extents[i - 1].span.end)
      return Error{"Select separate whole HDL blocks, not overlapping selections."};
  }
  // With the extents sorted and separate, the last one also has the greatest end, so these two
  // bound the whole stretch.
  const std::uint64_t first = extents.front().span.start, last = extents.back().span.end;
  if (auto refused = compiler_context(grouping.tokens, first, last)) return Error{*refused};
  // The check covers the full stretch and not just the selection, because the later blocks are
  // moved across whatever stands between them.
  auto held = members(grouping.units, grouping.tokens, {first, last});
  if (!held.ok())
    return Error{
        "Regrouping cannot move HDL across declarations or unsupported intervening "
        "statements."};
  for (std::size_t r : held.value().regions)
    if (!grouping.units[held.value().unit].regions[r].complete)
      return Error{"Complete the intervening HDL expressions before regrouping these blocks."};

  std::vector<source::Span> bare;
  for (const Grouping::Extent& extent : extents) bare.push_back(extent.span);
  std::vector<source::Span> ranges = with_comments(grouping, bare);
  // Widening can reach beyond the enclosing block's body, for instance over the line of its begin
  // marker. Clamping keeps the moved text inside: with a body of [100, 300), a range starting at
  // 96 starts at 100.
  if (parent) {
    const Block* enclosing = grouping.block(*parent);
    if (!enclosing) return Error{std::string(kParentChanged)};
    const source::Span body = enclosing->body();
    for (source::Span& range : ranges) {
      range.start = std::clamp(range.start, body.start, body.end);
      range.end = std::clamp(range.end, body.start, body.end);
    }
  }
  // An overlap here would copy the shared text twice into the new block and give edits that cover
  // the same characters.
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].start < ranges[i - 1].end)
      return Error{
          "The selected blocks share comments. Select a non-overlapping source range instead."};
  if (auto refused = compiler_context(grouping.tokens, ranges.front().start, ranges.back().end))
    return Error{*refused};

  const std::string_view text = grouping.text;
  auto [begin, end] = grouping.markers(id, name, ranges.front().start);
  const std::string_view nl = Grouping::newline(text, ranges.front().start);
  std::string moved = std::move(begin);
  for (const source::Span range : ranges) {
    // Every piece must begin on a line of its own. A range that ended in the middle of a line
    // brings no break, and without one a trailing line comment would swallow the next piece.
    if (moved.empty() || !line_break(moved.back())) moved += nl;
    moved += text.substr(range.start, range.end - range.start);
  }
  moved += end;
  if (!line_break(moved.back())) moved += nl;
  // The first range is replaced by the whole new block and the others are emptied. For ranges [10,
  // 20) and [30, 40), the text of both goes to 10, [30, 40) is deleted, and what stood in [20, 30)
  // now follows the block. All spans refer to the unedited text.
  std::vector<presentation::SourceEdit> edits;
  edits.push_back({ranges.front(), std::move(moved)});
  for (std::size_t i = 1; i < ranges.size(); ++i) edits.push_back({ranges[i], ""});
  return edits;
}

}  // namespace hdl_engine::blocks::edit::regroup
