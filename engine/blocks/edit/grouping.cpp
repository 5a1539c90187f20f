// The checks and texts block edits share: names, the extent of a new block, its markers, and
// the removal of a block's markers.
#include "engine/blocks/edit/grouping.hpp"

#include <algorithm>

#include "engine/identifiers/identifiers.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::blocks::edit {

namespace {

// Works out what text a block edit may touch and which marker text it adds or deletes. For a new
// block, validate_name checks the identity and name, extent turns a rough selection into a span of
// complete statements with their annotations, and markers builds the comments to put around it.
// For an existing block, remove returns the deletions that take its markers out again, undoing the
// line breaks that markers adds. Positions are byte offsets into the source text, so the text,
// tokens, units and annotations must describe the same state of the document.
bool inside(source::Span inner, source::Span outer) {
  return outer.start <= inner.start && inner.end <= outer.end;
}
bool meets(source::Span a, source::Span b) { return a.start < b.end && b.start < a.end; }

source::Span outer_of(const presentation::Annotation& a) { return {a.span.start, a.end.end}; }

// UTF-8 continuation bytes have the form 10xxxxxx. In a two-byte letter C3 A9 the offset of A9 is
// refused as a boundary; the end of the text is accepted.
bool continuation(std::string_view text, std::uint64_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

// The result points into blocks and is null when no block has the id.
const Block* Grouping::block(std::string_view id) const {
  for (const Block& b : blocks)
    if (b.id == id) return &b;
  return nullptr;
}

// Returns the message to show, or none when both are acceptable. The identity is checked first, so
// a call with both wrong reports the identity.
std::optional<std::string> Grouping::validate_name(std::string_view id,
                                                   std::string_view name) const {
  // A data record bound to no object would lend the new block its form, and compaction would
  // write the block's record over it: its identity is taken as well.
  if (!identifiers::valid_identity(id) || presentation::identity_in_use(annotations, id) ||
      std::find(record_identities.begin(), record_identities.end(), id) !=
          record_identities.end())
    return std::string(kIdentityUsed);
  if (!valid_name(name)) return std::string(kBadName);
  return std::nullopt;
}

// The span starts as the selected tokens and then only widens, which is why later steps check it
// again. Selecting "y <= a" in VHDL without its ";" still gives the whole statement, because step
// 3 takes the ";" in.
Result<Grouping::Extent> Grouping::extent(source::Span selection,
                                          const std::optional<std::string>& parent) const {
  // 1. A non-empty selection inside the text, on character boundaries.
  if (selection.start >= selection.end || selection.end > text.size() ||
      continuation(text, selection.start) || continuation(text, selection.end))
    return Error{"Select complete HDL expressions to group."};

  // 2. Its significant tokens, each wholly inside it.
  source::Span span{0, 0};
  bool any = false;
  std::size_t i = tokens.first_from(selection.start);
  // Catches a token that begins before the selection, so that cutting it is reported below instead
  // of being missed.
  if (i > 0 && tokens[i - 1].span.end > selection.start) --i;
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(i); it != tokens.end(); ++it) {
    const lexer::Token token = *it;
    if (token.span.start >= selection.end) break;
    if (!lexer::significant(token) || !meets(token.span, selection)) continue;
    if (!inside(token.span, selection)) return Error{"The selection splits an HDL token."};
    if (!any) span.start = token.span.start;
    span.end = token.span.end;
    any = true;
  }
  if (!any) return Error{"Select HDL expressions, not only comments or whitespace."};

  // 3. Statements inside the selection reach to their statement spans.
  for (const model::Module& unit : units)
    for (const model::Region& region : unit.regions)
      if (inside(region.span, selection)) {
        const source::Span statement = expression_span(tokens, region);
        // For a labelled process selected from the word "process", this moves the start back to
        // the label.
        span.start = std::min(span.start, statement.start);
        span.end = std::max(span.end, statement.end);
      }

  // 4. Complete statements of one unit.
  auto held = members(units, tokens, span);
  if (!held.ok()) return Error{held.error()};
  const model::Module& unit = units[held.value().unit];
  // members accepts a region whatever its complete flag says, so unfinished statements are turned
  // away here.
  for (std::size_t r : held.value().regions)
    if (!unit.regions[r].complete)
      return Error{"Complete the selected HDL expressions before grouping them."};

  // 5. Inside the enclosing block.
  const Block* enclosing = nullptr;
  if (parent) {
    enclosing = block(*parent);
    if (!enclosing) return Error{std::string(kParentChanged)};
    if (enclosing->unit != unit.id || !inside(span, enclosing->content()))
      return Error{"The selected expressions are outside the enclosing HDL block."};
  }

  // 6. Whole child blocks and annotations come along; the enclosing blocks are passed over.
  std::vector<const presentation::Annotation*> ordered;
  // Sorted through pointers, leaving annotations in its own order. Source order matters because
  // the span can grow during the loop, and later annotations are compared with the grown span.
  for (const presentation::Annotation& a : annotations) ordered.push_back(&a);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return a->span.start < b->span.start;
  });
  for (const presentation::Annotation* a : ordered) {
    const source::Span outer = outer_of(*a);
    // The parent's own annotation and those around it contain the whole selection by design, so
    // they must not count as crossings.
    if (enclosing && inside(enclosing->outer(), outer)) continue;
    // An annotation whose target is covered brings its markers along: span 20..40 with a target of
    // 20..40 and markers reaching 10..50 becomes 10..50.
    if (inside(a->target, span)) {
      span.start = std::min(span.start, outer.start);
      span.end = std::max(span.end, outer.end);
      continue;
    }
    if (!meets(outer, span)) continue;
    if (!a->named && a->target_kind() == "block")
      return Error{
          "Select whole child blocks, or open the enclosing block before grouping its "
          "expressions."};
    // A selection wholly within another annotation's target is fine, since the new markers then
    // nest inside it.
    if (inside(span, a->target)) continue;
    return Error{"The selection crosses an existing diagram annotation."};
  }

  // 7. Still within the enclosing block's body.
  if (enclosing && !inside(span, enclosing->body()))
    return Error{"The selection crosses the enclosing HDL block boundary."};
  return Extent{span, held.value().unit};
}

// Finds the first line break at or after the position, so that new markers use the ending found
// there; without one it falls back to "\n".
std::string_view Grouping::newline(std::string_view text, std::uint64_t position) {
  for (std::uint64_t i = position; i < text.size(); ++i) {
    if (text[i] == '\n') return "\n";
    if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
  }
  return "\n";
}

// The begin text ends with a line break and the end text starts with one, so the markers stand on
// lines apart from the grouped code. The name is stored trimmed.
std::pair<std::string, std::string> Grouping::markers(std::string_view id, std::string_view name,
                                                      std::uint64_t position) const {
  json::Value record = json::Value::object();
  record.set("id", std::string(id));
  record.set("name", std::string(unicode::trim_white_space(name)));
  record.set("target", "block");
  record.set("version", std::uint64_t{1});
  record.set("views", json::Value::object());
  const std::string_view nl = newline(text, position);
  std::string begin = presentation::data::begin_comment(record, vhdl());
  begin += nl;
  std::string end(nl);
  end += presentation::data::end_comment(id, vhdl());
  // A VHDL "--" comment runs to the end of its line and would swallow code that follows the end
  // marker.
  if (vhdl()) end += nl;
  return {std::move(begin), std::move(end)};
}

// Gives the length of the line break at the position: 2 for "\r\n", 1 for a lone "\r" or "\n", 0
// for anything else or the end of the text.
std::uint64_t newline_after(std::string_view text, std::uint64_t position) {
  if (position >= text.size()) return 0;
  if (text[position] == '\r')
    return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
  return text[position] == '\n' ? 1 : 0;
}

// Both ranges refer to the text as given, before either deletion. With "\n" breaks, a VHDL end
// marker at 30..50 with breaks at 29 and 50 is deleted as 29..51.
std::vector<presentation::SourceEdit> remove(std::string_view text, const lexer::TokenList& tokens,
                                             const Block& block, lexer::Language language) {
  const source::Span begin = block.annotation.span;
  const source::Span end = block.annotation.end;
  std::uint64_t before = 0;
  // The pair is tested first, since a test for "\n" alone would leave a stray "\r" behind.
  if (end.start >= 2 && text.substr(end.start - 2, 2) == "\r\n")
    before = 2;
  else if (end.start >= 1 && (text[end.start - 1] == '\r' || text[end.start - 1] == '\n'))
    before = 1;
  std::uint64_t after = language == lexer::Language::vhdl ? newline_after(text, end.end) : 0;
  const std::size_t previous = tokens.first_from(end.start - before);
  // If a comment stands before the end marker, removing both breaks would pull the next line of
  // code into that comment, so the break after the marker stays.
  if (after > 0 && before > 0 && previous > 0 &&
      tokens[previous - 1].kind == lexer::Kind::comment)
    after = 0;
  return {{{begin.start, begin.end + newline_after(text, begin.end)}, ""},
          {{end.start - before, end.end + after}, ""}};
}

}  // namespace hdl_engine::blocks::edit
