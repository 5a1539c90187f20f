// The memo of the last compaction of a document's own text.
#include "engine/presentation/data/compact/known_compact.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/text/common_ends.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

bool word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool metadata_comment(const lexer::Token& token) {
  if (token.kind != lexer::Kind::comment) return false;
  const std::string_view text = token.text();
  return text.find("@vorlen") != std::string_view::npos || text.find("&id=") != std::string_view::npos;
}

// Whether a token of the list overlapping [from, to) is a metadata comment.
bool metadata_between(const lexer::TokenList& list, std::uint64_t from, std::uint64_t to) {
  std::size_t i = list.first_from(from);
  if (i > 0) --i;
  for (; i < list.size(); ++i) {
    const lexer::Token token = list[i];
    if (token.span.start >= to) break;
    if (token.span.end > from && metadata_comment(token)) return true;
  }
  return false;
}

bool touches(source::Span span, std::uint64_t from, std::uint64_t to) {
  return span.start <= to && span.end >= from;
}

}  // namespace

std::optional<Confined> confined(const lexer::TokenList& before, const OutlineItems& then,
                                 const lexer::TokenList& after, const model::SyntaxGraph& outline,
                                 const OutlineItems& now) {
  const std::string_view p = before.text();
  const std::string_view t = after.text();
  // The changed stretch: [s, end_p) of the text before, [s, end_t) of this one. A list lexed
  // against the text before knows it already: both texts need not be read again.
  std::size_t s = 0, suffix = 0;
  if (after.lexed_against(before.shared_text())) {
    s = after.origin().prefix;
    suffix = after.origin().suffix;
    if (s == p.size() && p.size() == t.size()) return std::nullopt;
  } else {
    if (p == t) return std::nullopt;
    s = text::common_prefix(p, t);
    suffix = text::common_suffix(p, t, std::min(p.size(), t.size()) - s);
  }
  const std::uint64_t end_p = p.size() - suffix;
  const std::uint64_t end_t = t.size() - suffix;

  // Both lexings keep every token but the last few that end before the stretch (the lexer
  // decides a token's end by at most the two characters after it) ...
  std::size_t first = after.first_from(s);
  first = first >= 3 ? first - 3 : 0;
  if (first >= after.size()) return std::nullopt;
  const std::uint64_t from = after[first].span.start;
  // ... and, keeping no state between tokens, agree on every token after the first place past
  // the stretch where both have one start.
  std::uint64_t to = 0, to_p = 0;
  bool met = false;
  for (std::size_t k = after.first_from(end_t), tries = 0; k < after.size() && tries < 8 && !met; ++k, ++tries) {
    to = after[k].span.start;
    to_p = to - end_t + end_p;
    const std::size_t j = before.first_from(to_p);
    met = j < before.size() && before[j].span.start == to_p;
  }
  if (!met) return std::nullopt;

  // The changed tokens lie on the lines of the innermost region, else unit, that holds them:
  // the zone, whose lines hold nothing else. What is bound outside it reads only its own
  // lines and the named objects there.
  std::optional<source::Span> zone;
  for (const model::Module& unit : outline.modules) {
    if (unit.span.start > from || to > unit.span.end) continue;
    zone = unit.span;
    for (const model::Region& region : unit.regions)
      if (region.span.start <= from && to <= region.span.end) {
        zone = region.span;
        break;
      }
    break;
  }
  if (!zone) return std::nullopt;
  std::uint64_t z0 = zone->start;
  while (z0 > 0 && blank(t[z0 - 1])) --z0;
  // A VHDL statement's label stands before its span.
  if (z0 > 0 && t[z0 - 1] == ':') {
    --z0;
    while (z0 > 0 && blank(t[z0 - 1])) --z0;
    while (z0 > 0 && word(t[z0 - 1])) --z0;
    while (z0 > 0 && blank(t[z0 - 1])) --z0;
  }
  if (z0 > 0 && t[z0 - 1] != '\n' && t[z0 - 1] != '\r') return std::nullopt;
  // A VHDL statement's span leaves out its closing label and semicolon.
  std::uint64_t z1 = zone->end;
  while (z1 < t.size() && blank(t[z1])) ++z1;
  while (z1 < t.size() && word(t[z1])) ++z1;
  while (z1 < t.size() && blank(t[z1])) ++z1;
  if (z1 < t.size() && t[z1] == ';') ++z1;
  while (z1 < t.size() && blank(t[z1])) ++z1;
  if (z1 < t.size() && t[z1] != '\n' && t[z1] != '\r') return std::nullopt;
  // The line ending written stays the one chosen before: no carriage return near the change.
  const auto carriage_return = [](std::string_view text, std::uint64_t a, std::uint64_t b) {
    a = a > 0 ? a - 1 : 0;
    b = std::min<std::uint64_t>(b + 1, text.size());
    return text.substr(a, b - a).find('\r') != std::string_view::npos;
  };
  if (carriage_return(t, from, to) || carriage_return(p, from, to_p)) return std::nullopt;
  // No metadata among the tokens the change replaced.
  if (metadata_between(after, from, to) || metadata_between(before, from, to_p)) return std::nullopt;

  // Every named object outside the zone reads as it did, moved by the change.
  Confined out{from, to, to_p, z0, z1, 0, t.size() - p.size()};  // grown: modulo 2^64 when shrunk
  out.z1_then = z1 - out.grown;
  const auto free_now = [&](source::Span span) { return span.start >= z0 && span.end <= z1; };
  const auto free_then = [&](source::Span span) { return span.start >= z0 && span.end <= out.z1_then; };
  // A unit copied from `then` outside the zone and on one side of the change reads as it
  // did, moved as the change moves it: its items need no comparing.
  const auto same_copy = [&](const OutlineItems::Unit& a, std::size_t j) {
    if (a.from != then.id || a.was >= then.units.size()) return false;
    const OutlineItems::Unit& b = then.units[a.was];
    if (b.first != j || b.end - b.first != a.end - a.first) return false;
    if (!(a.high < z0 || a.low > z1) || !(b.high < z0 || b.low > out.z1_then)) return false;
    if (b.high < from) return a.delta == 0;
    return b.low >= to_p && static_cast<std::uint64_t>(a.delta) == out.grown;
  };
  const bool copies = now.copies != 0;
  std::size_t i = 0, j = 0, u = 0;
  for (;;) {
    while (i < now.items.size() && free_now(now.items[i].span)) ++i;
    while (j < then.items.size() && free_then(then.items[j].span)) ++j;
    if (i == now.items.size() || j == then.items.size()) break;
    while (copies && u < now.units.size() && now.units[u].end <= i) ++u;
    if (copies && u < now.units.size() && now.units[u].first == i &&
        same_copy(now.units[u], j)) {
      i = now.units[u].end;
      j = then.units[now.units[u].was].end;
      continue;
    }
    const OutlineItems::Item& a = now.items[i];
    const OutlineItems::Item& b = then.items[j];
    const auto span = out.moved(b.span);
    if (a.tag != b.tag || !span || *span != a.span ||
        std::string_view(now.texts).substr(a.begin, a.end - a.begin) !=
            std::string_view(then.texts).substr(b.begin, b.end - b.begin))
      return std::nullopt;
    ++i;
    ++j;
  }
  if (i != now.items.size() || j != then.items.size()) return std::nullopt;
  return out;
}

std::optional<source::Span> Confined::moved(source::Span span) const {
  const auto at = [&](std::uint64_t position) -> std::optional<std::uint64_t> {
    if (position < from) return position;
    if (position >= to_then) return position + grown;
    return std::nullopt;
  };
  const auto start = at(span.start);
  const auto end = at(span.end);
  if (!start || !end) return std::nullopt;
  return source::Span{*start, *end};
}

bool KnownCompact::advance(const Derived& derived, bool vhdl) {
  if (!tokens_ || vhdl != vhdl_ || !derived.metadata.diagnostics.empty()) return false;
  if (tokens_->text() == derived.tokens.text()) return true;
  std::shared_ptr<const OutlineItems> now =
      derived.kept ? derived.kept->outline_items()
                   : std::make_shared<const OutlineItems>(OutlineItems::of(derived.outline));
  const auto change = confined(*tokens_, *outline_, derived.tokens, derived.outline, *now);
  if (!change) return false;
  // No record bound in the zone's lines. A block's markers are all the compaction reads of
  // it: what lies between them is no object.
  for (const Annotation& annotation : derived.metadata.annotations) {
    const auto kind = annotation.target_kind();
    if ((!kind || *kind != "block") && touches(annotation.target, change->z0, change->z1)) return false;
    if (touches(annotation.span, change->z0, change->z1) ||
        (!annotation.named && touches(annotation.end, change->z0, change->z1)))
      return false;
  }
  tokens_ = derived.tokens;
  outline_ = std::move(now);
  return true;
}

namespace {

void read_unit(OutlineItems& out, const model::Module& unit) {
  const auto text = [&](std::string_view part) {
    const auto size = static_cast<std::uint32_t>(part.size());
    out.texts.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.texts.append(part);
  };
  const auto optional = [&](const std::optional<std::string>& part) {
    out.texts.push_back(part ? '1' : '0');
    if (part) text(*part);
  };
  OutlineItems::Unit block;
  block.first = static_cast<std::uint32_t>(out.items.size());
  block.low = unit.span.start;
  block.high = unit.span.end;
  const auto item = [&](std::uint8_t tag, source::Span span, auto&& write) {
    const auto begin = static_cast<std::uint32_t>(out.texts.size());
    write();
    out.items.push_back({span, tag, begin, static_cast<std::uint32_t>(out.texts.size())});
    block.low = std::min(block.low, span.start);
    block.high = std::max(block.high, span.end);
  };
  item(1, unit.span, [&] { text(unit.display_name()); });
  for (const model::Declaration& declaration : unit.declarations)
    item(2, declaration.span, [&] {
      text(declaration.kind);
      text(declaration.name);
    });
  for (const model::Region& region : unit.regions) {
    item(3, region.span, [&] {
      text(region.kind);
      text(region.name);
    });
    for (const model::Assignment& assignment : region.assignments)
      item(4, assignment.span, [&] {
        text(assignment.target);
        text(assignment.value);
        optional(assignment.case_value);
        optional(assignment.case_selector);
      });
  }
  block.end = static_cast<std::uint32_t>(out.items.size());
  out.units.push_back(block);
}

// Unit `was` of `earlier` moved by delta, when it is the unit's read as it stands (its own
// item where the unit now stands).
bool copy_unit(OutlineItems& out, const model::Module& unit, const OutlineItems& earlier,
               const syntax::TakenUnit& taken) {
  if (taken.was >= earlier.units.size()) return false;
  const OutlineItems::Unit& old = earlier.units[taken.was];
  const auto delta = static_cast<std::uint64_t>(taken.delta);
  const OutlineItems::Item& head = earlier.items[old.first];
  if (head.tag != 1 || head.span.start + delta != unit.span.start ||
      head.span.end + delta != unit.span.end)
    return false;
  const std::uint32_t text_from = head.begin;
  const std::uint32_t text_end = earlier.items[old.end - 1].end;
  const auto offset = static_cast<std::uint32_t>(out.texts.size()) - text_from;
  out.texts.append(earlier.texts, text_from, text_end - text_from);
  OutlineItems::Unit block = old;
  block.first = static_cast<std::uint32_t>(out.items.size());
  for (std::uint32_t i = old.first; i < old.end; ++i) {
    OutlineItems::Item item = earlier.items[i];
    item.span.start += delta;
    item.span.end += delta;
    item.begin += offset;
    item.end += offset;
    out.items.push_back(item);
  }
  block.end = static_cast<std::uint32_t>(out.items.size());
  block.low += delta;
  block.high += delta;
  block.from = earlier.id;
  block.was = taken.was;
  block.delta = taken.delta;
  out.units.push_back(block);
  ++out.copies;
  return true;
}

}  // namespace

OutlineItems OutlineItems::of(const model::SyntaxGraph& graph) { return of(graph, {}, {}); }

OutlineItems OutlineItems::of(const model::SyntaxGraph& graph, const OutlineItems& earlier,
                              const std::vector<syntax::TakenUnit>& taken) {
  OutlineItems out;
  out.id = model::ReadStamp::fresh().value;
  out.units.reserve(graph.modules.size());
  if (!taken.empty()) {
    out.items.reserve(earlier.items.size() + 16);
    out.texts.reserve(earlier.texts.size() + 256);
  }
  std::size_t c = 0;
  for (std::size_t m = 0; m < graph.modules.size(); ++m) {
    while (c < taken.size() && taken[c].module < m) ++c;
    const bool copied = c < taken.size() && taken[c].module == m &&
                        copy_unit(out, graph.modules[m], earlier, taken[c]);
    if (!copied) read_unit(out, graph.modules[m]);
  }
  return out;
}

void KnownCompact::remember(const Derived& derived, bool vhdl, bool compact) {
  if (!compact) {
    tokens_.reset();
    return;
  }
  tokens_ = derived.tokens;
  outline_ = derived.kept ? derived.kept->outline_items()
                          : std::make_shared<const OutlineItems>(OutlineItems::of(derived.outline));
  vhdl_ = vhdl;
}

Result<std::vector<SourceEdit>> normalize_own(const Derived& derived, bool vhdl, KnownCompact& known) {
  if (known.advance(derived, vhdl)) return std::vector<SourceEdit>{};
  auto edits = normalize(derived, vhdl, {});
  known.remember(derived, vhdl, edits.ok() && edits.value().empty());
  return edits;
}

}  // namespace hdl_engine::presentation::data::compact
