// Which statements a block holds and which blocks of a document are accepted.
#include "engine/blocks/block.hpp"

#include <algorithm>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::blocks {

namespace {

// Decides which marked groups of HDL statements become blocks, and how those blocks nest. resolve
// takes the annotations that target a block, checks the name with valid_name and hands the target
// span to members, which finds the one unit around it and compares the span with the statement
// spans from expression_span. A failed check becomes a warning and drops that block while the
// others go on. The accepted blocks are then sorted by begin marker, an order the parent search
// relies on.
constexpr std::string_view kBadName =
    "Give the HDL block a nonempty name of at most 120 characters.";

// Folds A to Z and compares other bytes exactly, so "Process" matches "PROCESS" as VHDL's
// case-insensitive words need, while accented letters that differ in case do not match.
bool same_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The index of the first token that overlaps the position or lies after it.
std::size_t first_touching(const lexer::TokenList& tokens, std::uint64_t position) {
  std::size_t i = tokens.first_from(position);
  // Steps back for a token that begins earlier but runs across the position, such as token 1..5
  // for position 3.
  if (i > 0 && tokens[i - 1].span.end > position) --i;
  return i;
}

// The significant token before index i, or none.
std::optional<lexer::Token> significant_before(const lexer::TokenList& tokens, std::size_t& i) {
  // Moves i down onto the returned token, so a second call searches further left; expression_span
  // finds the colon and then the label before it this way.
  while (i > 0) {
    const lexer::Token token = tokens[--i];
    if (lexer::significant(token)) return token;
  }
  return std::nullopt;
}

// The significant token at or after index i, leaving i after it, or none.
std::optional<lexer::Token> significant_from(const lexer::TokenList& tokens, std::size_t& i) {
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(i); it != tokens.end(); ++it) {
    const lexer::Token token = *it;
    if (lexer::significant(token)) {
      i = it.index() + 1;
      return token;
    }
  }
  i = tokens.size();
  return std::nullopt;
}

// Ends are exclusive, so 0..5 and 5..9 touch without overlapping.
bool overlaps(source::Span a, source::Span b) { return a.start < b.end && b.start < a.end; }
bool inside(source::Span inner, source::Span outer) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

}  // namespace

// Counts decoded characters, not bytes: 120 two-byte letters pass, and a 121st character fails.
// decode_utf8 moves i forward, which is why the loop has no step of its own.
bool valid_name(std::string_view name) {
  if (unicode::trim_white_space(name).empty()) return false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = unicode::decode_utf8(name, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (++count > 120) return false;
  }
  return true;
}

// Starts from the region's span and widens it where punctuation or a label outside the region
// belongs to the statement. If an expected token is absent, that side keeps the region's own
// limit.
source::Span expression_span(const lexer::TokenList& tokens, const model::Region& region) {
  source::Span span = region.span;
  const std::size_t first = tokens.first_from(region.span.start);
  if (first >= tokens.size()) return span;
  const lexer::Token head = tokens[first];
  std::size_t after = tokens.first_from(region.span.end);
  // An assignment that opens with "assign" keeps its region's span. Otherwise a region 0..6
  // followed by ";" at 6..7 becomes 0..7.
  if (region.kind == "assignment" && !same_ascii_folded(head.text(), "assign")) {
    if (auto next = significant_from(tokens, after); next && next->text() == ";")
      span.end = next->span.end;
  } else if (same_ascii_folded(head.text(), "process")) {
    // Searches on a copy of the index: first a colon, then a word before it. A colon preceded by
    // something other than a word leaves the start alone.
    std::size_t before = first;
    const auto colon = significant_before(tokens, before);
    if (colon && colon->text() == ":") {
      if (auto label = significant_before(tokens, before);
          label && label->kind == lexer::Kind::word)
        span.start = label->span.start;
    }
    // The process may be closed by ";" directly or by its name and then ";". A different word is
    // taken as the start of other code, and a name without its ";" does not extend the span.
    if (auto next = significant_from(tokens, after)) {
      if (next->text() == ";") {
        span.end = next->span.end;
      } else if (next->kind == lexer::Kind::word && same_ascii_folded(next->text(), region.name)) {
        if (auto end = significant_from(tokens, after); end && end->text() == ";")
          span.end = end->span.end;
      }
    }
  }
  return span;
}

Result<Members> members(std::span<const model::Module> units, const lexer::TokenList& tokens,
                        source::Span span) {
  // The span must lie in exactly one unit; none and two or more give the same error.
  std::optional<std::size_t> found;
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (!inside(span, units[u].span)) continue;
    if (found) return Error{std::string(kOneUnit)};
    found = u;
  }
  if (!found) return Error{std::string(kOneUnit)};
  const std::vector<model::Region>& regions = units[*found].regions;

  // Regions lie in source order: the candidates start near the first region ending after the
  // span's start (a statement may reach a little past its region, so one before it too).
  std::size_t r = static_cast<std::size_t>(
      std::partition_point(regions.begin(), regions.end(),
                           [&](const model::Region& region) { return region.span.end <= span.start; }) -
      regions.begin());
  if (r > 0) --r;
  Members out{*found, {}};
  std::vector<source::Span> statements;
  for (; r < regions.size(); ++r) {
    const source::Span statement = expression_span(tokens, regions[r]);
    // Statements come in source order, so the first one starting at or past the span's end
    // finishes the search.
    if (statement.start >= span.end) break;
    if (!overlaps(statement, span)) continue;
    if (!inside(statement, span)) return Error{std::string(kIncomplete)};
    const model::Region& region = regions[r];
    // An instance with shared parameters needs its whole declaration inside the span, even when
    // its own statement already fits; otherwise the block would cut the declaration apart.
    if (region.instance && region.instance->shared_parameters &&
        !inside(region.instance->declaration_span, span))
      return Error{std::string(kIncomplete)};
    out.regions.push_back(r);
    statements.push_back(statement);
  }
  if (out.regions.empty()) return Error{std::string(kIncomplete)};

  // Every significant token of the span must belong to one of the statements.
  std::size_t s = 0;
  // Tokens and statements are walked together, so s only moves forward. With statements 10..20 and
  // 25..40, a significant token at 21..22 moves s to the second statement, is not inside it, and
  // makes the span incomplete.
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(first_touching(tokens, span.start));
       it != tokens.end(); ++it) {
    const lexer::Token token = *it;
    if (token.span.start >= span.end) break;
    if (!lexer::significant(token) || !overlaps(token.span, span)) continue;
    while (s < statements.size() && statements[s].end <= token.span.start) ++s;
    if (s == statements.size() || !inside(token.span, statements[s]))
      return Error{std::string(kIncomplete)};
  }
  return out;
}

Resolved resolve(std::span<const model::Module> units, const lexer::TokenList& tokens,
                 std::span<const presentation::Annotation> annotations) {
  Resolved out;
  for (const presentation::Annotation& annotation : annotations) {
    if (annotation.target_kind() != "block") continue;
    const json::Value* name = annotation.record.find("name");
    if (!name || !name->is_string() || !valid_name(name->as_string())) {
      presentation::warning(out.warnings, annotation.span, kBadName);
      continue;
    }
    auto held = members(units, tokens, annotation.target);
    if (!held.ok()) {
      presentation::warning(out.warnings, annotation.span, held.error());
      continue;
    }
    Block& block = out.blocks.emplace_back();
    block.annotation = annotation;
    block.id = std::string(annotation.identity());
    block.name = name->as_string();
    // members returns an index into units, while a block stores the module's id.
    block.unit = units[held.value().unit].id;
  }
  std::stable_sort(out.blocks.begin(), out.blocks.end(), [](const Block& a, const Block& b) {
    return a.annotation.span.start < b.annotation.span.start;
  });
  // Markers nest as the reader paired them, so the smallest block enclosing one is the
  // nearest open one on a stack walked in source order.
  std::vector<std::size_t> open;
  // With outer spans 0..100, 10..40 and 50..90, the third block pops the second and finds the
  // first as its parent. Rejected blocks are not in the list, so a block inside one gets the next
  // accepted block further out.
  for (std::size_t i = 0; i < out.blocks.size(); ++i) {
    Block& block = out.blocks[i];
    const source::Span outer = block.outer();
    while (!open.empty() && !inside(outer, out.blocks[open.back()].outer())) open.pop_back();
    // The nearest enclosing block is passed over if it belongs to another unit or carries the same
    // id, so a block cannot name its own id as parent.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      const Block& candidate = out.blocks[*it];
      if (candidate.unit == block.unit && candidate.id != block.id) {
        block.parent = candidate.id;
        break;
      }
    }
    open.push_back(i);
  }
  return out;
}

}  // namespace hdl_engine::blocks
