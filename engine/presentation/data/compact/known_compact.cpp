// The memo of the last compaction of a document's own text.
#include "engine/presentation/data/compact/known_compact.hpp"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// The items of a list in order, each where its unit and part move it.
class Walk {
 public:
  explicit Walk(const OutlineItems& list) : list_(list) { settle(); }
  bool done() const { return u_ == list_.units.size(); }
  const OutlineItems::Unit& unit() const { return list_.units[u_]; }
  const OutlineItems::Part& part() const { return (*unit().parts)[p_]; }
  // At the first item of a unit, of a part.
  bool at_unit() const { return p_ == 0 && k_ == 0; }
  bool at_part() const { return k_ == 0; }
  // Where the part's delta and the unit's move its items.
  std::uint64_t shift() const { return static_cast<std::uint64_t>(unit().delta + part().delta); }
  source::Span span() const {
    const source::Span read = item().span;
    return {read.start + shift(), read.end + shift()};
  }
  std::uint8_t tag() const { return item().tag; }
  std::string_view text() const {
    const OutlineItems::Item& at = item();
    return std::string_view(part().piece->texts).substr(at.begin, at.end - at.begin);
  }
  void next() {
    ++k_;
    settle();
  }
  void next_part() {
    ++p_;
    k_ = 0;
    settle();
  }
  void next_unit() {
    ++u_;
    p_ = k_ = 0;
    settle();
  }

 private:
  const OutlineItems::Item& item() const { return part().piece->items[k_]; }
  // Past the end of a part or a unit, to the next item.
  void settle() {
    while (u_ < list_.units.size()) {
      const std::vector<OutlineItems::Part>& parts = *list_.units[u_].parts;
      while (p_ < parts.size() && k_ >= parts[p_].size) {
        ++p_;
        k_ = 0;
      }
      if (p_ < parts.size()) return;
      ++u_;
      p_ = k_ = 0;
    }
  }
  const OutlineItems& list_;
  std::size_t u_ = 0;
  std::size_t p_ = 0;
  std::size_t k_ = 0;
};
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
  // Items shared with `then` (a unit's or a region's), outside the zone and on one side of
  // the change, read as they did when they stand where the change moves them: they need no
  // comparing. [low, high] are their bounds as read, a and b what moves them here and there.
  const auto same = [&](std::uint64_t low, std::uint64_t high, std::uint64_t a, std::uint64_t b) {
    if (!(high + a < z0 || low + a > z1) || !(high + b < z0 || low + b > out.z1_then))
      return false;
    if (high + b < from) return a == b;
    return low + b >= to_p && a - b == out.grown;
  };
  Walk i(now), j(then);
  for (;;) {
    while (!i.done() && free_now(i.span())) i.next();
    while (!j.done() && free_then(j.span())) j.next();
    if (i.done() || j.done()) break;
    if (i.at_unit() && j.at_unit() && i.unit().parts == j.unit().parts &&
        same(i.unit().low, i.unit().high, static_cast<std::uint64_t>(i.unit().delta),
             static_cast<std::uint64_t>(j.unit().delta))) {
      i.next_unit();
      j.next_unit();
      continue;
    }
    if (i.at_part() && j.at_part() && i.part().piece == j.part().piece &&
        same(i.part().low, i.part().high, i.shift(), j.shift())) {
      i.next_part();
      j.next_part();
      continue;
    }
    const auto span = out.moved(j.span());
    if (i.tag() != j.tag() || !span || *span != i.span() || i.text() != j.text())
      return std::nullopt;
    i.next();
    j.next();
  }
  if (!i.done() || !j.done()) return std::nullopt;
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

// Reads items into a piece: the texts of each, after its length, in `texts`; and the part
// that holds it where it was read.
class Reader {
 public:
  explicit Reader(std::uint64_t stamp) : piece_(std::make_shared<OutlineItems::Piece>()) {
    piece_->stamp = stamp;
    part_.stamp = stamp;
  }
  template <class Write>
  void item(std::uint8_t tag, source::Span span, Write&& write) {
    const auto begin = static_cast<std::uint32_t>(piece_->texts.size());
    write();
    if (piece_->items.empty()) {
      part_.low = span.start;
      part_.high = span.end;
    }
    piece_->items.push_back({span, tag, begin, static_cast<std::uint32_t>(piece_->texts.size())});
    part_.low = std::min(part_.low, span.start);
    part_.high = std::max(part_.high, span.end);
  }
  void text(std::string_view part) {
    const auto size = static_cast<std::uint32_t>(part.size());
    piece_->texts.append(reinterpret_cast<const char*>(&size), sizeof size);
    piece_->texts.append(part);
  }
  void optional(const std::optional<std::string>& part) {
    piece_->texts.push_back(part ? '1' : '0');
    if (part) text(*part);
  }
  OutlineItems::Part done() {
    part_.size = static_cast<std::uint32_t>(piece_->items.size());
    part_.piece = std::move(piece_);
    return std::move(part_);
  }

 private:
  std::shared_ptr<OutlineItems::Piece> piece_;
  OutlineItems::Part part_;
};

OutlineItems::Part unit_part(const model::Module& unit) {
  Reader read(0);
  read.item(1, unit.span, [&] { read.text(unit.display_name()); });
  for (const model::Declaration& declaration : unit.declarations)
    read.item(2, declaration.span, [&] {
      read.text(declaration.kind);
      read.text(declaration.name);
    });
  return read.done();
}

OutlineItems::Part region_part(const model::Region& region) {
  Reader read(region.stamp.value);
  read.item(3, region.span, [&] {
    read.text(region.kind);
    read.text(region.name);
  });
  for (const model::Assignment& assignment : region.assignments)
    read.item(4, assignment.span, [&] {
      read.text(assignment.target);
      read.text(assignment.value);
      read.optional(assignment.case_value);
      read.optional(assignment.case_selector);
    });
  return read.done();
}

// Whether the piece's first texts are these two, as Reader::text wrote them.
bool heads_with(const OutlineItems::Piece& piece, std::string_view first, std::string_view second) {
  const std::string_view texts(piece.texts);
  std::size_t at = 0;
  for (const std::string_view part : {first, second}) {
    std::uint32_t size = 0;
    if (texts.size() - at < sizeof size) return false;
    std::memcpy(&size, texts.data() + at, sizeof size);
    at += sizeof size;
    if (size != part.size() || texts.substr(at, size) != part) return false;
    at += size;
  }
  return true;
}

// An earlier region's part moved to where `region` stands, when it is of the same read with
// the same kind and name and as many assignments: its items are the region's.
std::optional<OutlineItems::Part> same_region(const model::Region& region,
                                              const OutlineItems::Part& part) {
  if (region.stamp.value == 0 || part.stamp != region.stamp.value ||
      part.size != region.assignments.size() + 1)
    return std::nullopt;
  const source::Span read = part.piece->items.front().span;
  if (read.end - read.start != region.span.end - region.span.start ||
      !heads_with(*part.piece, region.kind, region.name))
    return std::nullopt;
  OutlineItems::Part out = part;
  out.delta = static_cast<std::int64_t>(region.span.start - read.start);
  return out;
}

// The bounds of a unit's parts, each moved by its delta.
void bound(OutlineItems::Unit& unit) {
  bool first = true;
  for (const OutlineItems::Part& part : *unit.parts) {
    const std::uint64_t low = part.low + static_cast<std::uint64_t>(part.delta);
    const std::uint64_t high = part.high + static_cast<std::uint64_t>(part.delta);
    unit.low = first ? low : std::min(unit.low, low);
    unit.high = first ? high : std::max(unit.high, high);
    first = false;
  }
}

// Unit `was` of `earlier` moved by the unit's shift, when it is the unit's read as it stands
// (its own item where the unit now stands).
bool copy_unit(OutlineItems& out, const model::Module& unit, const OutlineItems& earlier,
               const syntax::TakenUnit& taken) {
  if (taken.was >= earlier.units.size()) return false;
  const OutlineItems::Unit& old = earlier.units[taken.was];
  if (old.id != unit.id || old.parts->empty()) return false;
  const OutlineItems::Part& head = old.parts->front();
  const auto delta = static_cast<std::uint64_t>(old.delta + head.delta + taken.delta);
  const OutlineItems::Item& own = head.piece->items.front();
  if (own.tag != 1 || own.span.start + delta != unit.span.start ||
      own.span.end + delta != unit.span.end)
    return false;
  OutlineItems::Unit copy = old;
  copy.delta += taken.delta;
  out.units.push_back(std::move(copy));
  ++out.copies;
  return true;
}

// The unit read again; its regions of a read the earlier unit of its id holds share that
// piece.
void read_unit(OutlineItems& out, const model::Module& unit, const OutlineItems::Unit* earlier) {
  auto parts = std::make_shared<std::vector<OutlineItems::Part>>();
  parts->reserve(unit.regions.size() + 1);
  parts->push_back(unit_part(unit));
  // Regions keep their order: each is looked for where the earlier region after the last
  // one looked for stands, then one place either side of it (a region added or gone). One
  // read again (the edited region, an instance) stands in the place of the one it replaces.
  const std::vector<OutlineItems::Part>* before = earlier ? earlier->parts.get() : nullptr;
  std::size_t next = 1;
  for (const model::Region& region : unit.regions) {
    std::optional<OutlineItems::Part> kept;
    if (before && region.stamp.value != 0)
      for (const std::size_t at : {next, next + 1, next - 1}) {
        if (at < 1 || at >= before->size()) continue;
        kept = same_region(region, (*before)[at]);
        if (kept) {
          next = at;
          break;
        }
      }
    ++next;
    if (kept) {
      parts->push_back(std::move(*kept));
      ++out.copies;
    } else {
      parts->push_back(region_part(region));
    }
  }
  OutlineItems::Unit block{unit.id, std::move(parts), 0, 0, 0};
  bound(block);
  out.units.push_back(std::move(block));
}

}  // namespace

OutlineItems OutlineItems::of(const model::SyntaxGraph& graph) { return of(graph, {}, {}); }

OutlineItems OutlineItems::of(const model::SyntaxGraph& graph, const OutlineItems& earlier,
                              const std::vector<syntax::TakenUnit>& taken) {
  OutlineItems out;
  out.units.reserve(graph.modules.size());
  std::size_t c = 0;
  // The earlier unit of an id is the first at or after the one after the last found, else
  // the first of all: units keep their order, so it mostly stands there or a few places on
  // (units removed). Past those a sorted list of (id, place), made on the first miss, answers
  // the same: after a paste that gives many units new ids, walking the list for each would
  // take time square in the units.
  std::size_t e = 0;
  std::vector<std::pair<std::uint64_t, std::size_t>> by_id;
  const auto find = [&](std::uint64_t id) -> const OutlineItems::Unit* {
    if (earlier.units.empty()) return nullptr;
    for (std::size_t at = e; at < e + 4 && at < earlier.units.size(); ++at)
      if (earlier.units[at].id == id) {
        e = at + 1;
        return &earlier.units[at];
      }
    if (by_id.empty()) {
      by_id.reserve(earlier.units.size());
      for (std::size_t i = 0; i < earlier.units.size(); ++i)
        by_id.emplace_back(earlier.units[i].id, i);
      std::sort(by_id.begin(), by_id.end());
    }
    auto at = std::lower_bound(by_id.begin(), by_id.end(), std::pair{id, e});
    if (at == by_id.end() || at->first != id)
      at = std::lower_bound(by_id.begin(), by_id.end(), std::pair{id, std::size_t{0}});
    if (at == by_id.end() || at->first != id) return nullptr;
    e = at->second + 1;
    return &earlier.units[at->second];
  };
  for (std::size_t m = 0; m < graph.modules.size(); ++m) {
    const model::Module& unit = graph.modules[m];
    while (c < taken.size() && taken[c].module < m) ++c;
    if (c < taken.size() && taken[c].module == m && copy_unit(out, unit, earlier, taken[c])) {
      e = taken[c].was + 1;
      continue;
    }
    read_unit(out, unit, unit.regions.empty() ? nullptr : find(unit.id));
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
