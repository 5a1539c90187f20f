// The named-object index: building it from an outline, and its lookups by kind, span and line.
#include "engine/presentation/named/index.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "engine/lexer/lexer.hpp"
#include "engine/region_names/region_names.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::presentation::named {
namespace {

constexpr std::string_view kModule = "module";
constexpr std::string_view kSignal = "signal";
constexpr std::string_view kState = "state";
constexpr std::string_view kRegion = "region";
constexpr std::string_view kFsm = "fsm";
constexpr std::string_view kTransition = "transition";

std::string joined_text(std::span<const lexer::Token> tokens) {
  std::string text;
  std::size_t size = 0;
  for (const lexer::Token& token : tokens) size += token.text().size();
  text.reserve(size);
  for (const lexer::Token& token : tokens) text += token.text();
  return text;
}

bool before(const source::Span& a, const source::Span& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// More than 23 characters, every one a hexadecimal digit.
bool long_hex(std::string_view text) {
  return text.size() > 23 && std::all_of(text.begin(), text.end(), hex);
}

bool identity_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::uint8_t kind_bits::of(std::string_view kind) {
  if (kind == kModule) return module;
  if (kind == kSignal) return signal;
  if (kind == kState) return state;
  if (kind == kRegion) return region;
  if (kind == kFsm) return fsm;
  if (kind == kTransition) return transition;
  return 0;
}

Index Index::build(std::span<const lexer::Token> tokens, bool vhdl, std::uint8_t kinds) {
  const lexer::Language language = vhdl ? lexer::Language::vhdl : lexer::Language::sv;
  Index index;
  index.text_ = joined_text(tokens);
  // A fresh cache: the outline depends on these tokens alone.
  syntax::RegionCache cache;
  const lexer::TokenList list = lexer::list_of(std::make_shared<const std::string>(index.text_),
                                               {tokens.begin(), tokens.end()});
  index.add(tokens, syntax::parse(list, language, cache), language, kinds);
  return index;
}

void Index::adopt_text(std::span<const lexer::Token> tokens) {
  // Tokens of one list point into its text, each at its own offset.
  const bool tiled =
      !tokens.empty() && tokens.front().span.start == 0 && tokens.front().data &&
      tokens.back().data == tokens.front().data + tokens.back().span.start;
  if (tiled) {
    borrowed_ = true;
    borrowed_text_ = std::string_view(tokens.front().data, tokens.back().span.end);
  } else {
    text_ = joined_text(tokens);
  }
}

Index Index::from_outline(std::span<const lexer::Token> tokens, const model::SyntaxGraph& outline,
                          lexer::Language language, std::uint8_t kinds) {
  Index index;
  index.adopt_text(tokens);
  index.add(tokens, outline, language, kinds);
  return index;
}

Index Index::from_outline(const lexer::TokenList& tokens, const model::SyntaxGraph& outline,
                          lexer::Language language, std::uint8_t kinds) {
  if (tokens.empty() || (kinds & (kind_bits::region | kind_bits::fsm)))
    return from_outline(std::span<const lexer::Token>(tokens.tokens()), outline, language, kinds);
  // Only region names read the tokens.
  Index index;
  index.borrowed_ = true;
  index.borrowed_text_ = tokens.text();
  index.add({}, outline, language, kinds);
  return index;
}

namespace {

// The entries of `entries` moved from the offsets of `from` to those of `to`, names taken by
// `take` (moved or copied); nothing when an entry does not start and end at a token of `from`.
template <typename Entries, typename Take>
std::optional<std::vector<Entry>> moved_entries(Entries& entries,
                                                std::span<const lexer::Token> from,
                                                std::span<const lexer::Token> to, Take take) {
  if (from.size() != to.size()) return std::nullopt;
  std::vector<Entry> out;
  out.reserve(entries.size());
  // The tokens' offsets side by side, searched instead of the tokens themselves; entries come
  // by ascending start, so each first token is found from the one before on.
  std::vector<std::uint64_t> starts(from.size()), ends(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    starts[i] = from[i].span.start;
    ends[i] = from[i].span.end;
  }
  auto first = starts.begin();
  for (auto& entry : entries) {
    if (entry.span.start >= entry.span.end) return std::nullopt;
    first = std::lower_bound(first, starts.end(), entry.span.start);
    const std::size_t at = static_cast<std::size_t>(first - starts.begin());
    const auto last = std::lower_bound(ends.begin() + static_cast<std::ptrdiff_t>(at), ends.end(),
                                       entry.span.end);
    if (first == starts.end() || *first != entry.span.start || last == ends.end() ||
        *last != entry.span.end)
      return std::nullopt;
    out.push_back(
        {take(entry.name), entry.kind,
         {to[at].span.start, to[static_cast<std::size_t>(last - ends.begin())].span.end}});
  }
  return out;
}

}  // namespace

std::optional<Index> Index::moved(std::string_view text, std::span<const lexer::Token> from,
                                  std::span<const lexer::Token> to) && {
  auto entries = moved_entries(entries_, from, to, [](std::string& name) { return std::move(name); });
  if (!entries) return std::nullopt;
  Index index;
  index.borrowed_ = true;
  index.borrowed_text_ = text;
  index.entries_ = std::move(*entries);
  // Offsets keep their order under the move: the order by end stands as it is.
  index.by_end_ = std::move(by_end_);
  index.kinds_ = kinds_;
  return index;
}

std::optional<Index> Index::moved(std::string_view text, std::span<const lexer::Token> from,
                                  std::span<const lexer::Token> to) const& {
  auto entries = moved_entries(entries_, from, to, [](const std::string& name) { return name; });
  if (!entries) return std::nullopt;
  Index index;
  index.borrowed_ = true;
  index.borrowed_text_ = text;
  index.entries_ = std::move(*entries);
  index.by_end_ = by_end_;
  index.kinds_ = kinds_;
  return index;
}

namespace {

std::size_t entry_count(const model::Module& unit) {
  std::size_t count = 1 + unit.declarations.size() + 2 * unit.regions.size();
  for (const model::Declaration& declaration : unit.declarations)
    count += declaration.kind == "constant";
  for (const model::Region& region : unit.regions) count += region.assignments.size();
  return count;
}

// The entries of one unit, in the order they are made.
void add_unit(std::vector<Entry>& entries, const model::Module& unit,
              std::span<const lexer::Token> tokens, lexer::Language language,
              std::uint8_t kinds) {
  // Entries of kinds not asked for keep their places, nameless, until the repeats of a kind
  // and span are dropped: the rest then stands as in the full index.
  const bool regions = kinds & (kind_bits::region | kind_bits::fsm);
  const bool transitions = kinds & kind_bits::transition;
  entries.push_back({kinds & kind_bits::module ? unit.display_name() : std::string(), kModule,
                     unit.span});
  for (const model::Declaration& declaration : unit.declarations) {
    if (declaration.kind == "constant") entries.push_back({declaration.name, kState, declaration.span});
    entries.push_back(
        {declaration.name, declaration.kind == "state" ? kState : kSignal, declaration.span});
  }
  for (const model::Region& region : unit.regions) {
    std::string name = regions ? region_names::describe(region, tokens, language) : std::string();
    entries.push_back({name, kRegion, region.span});
    entries.push_back({std::move(name), kFsm, region.span});
    for (const model::Assignment& assignment : region.assignments) {
      std::string transition;
      if (transitions) {
        transition = assignment.case_value ? *assignment.case_value : assignment.target;
        transition += "_to_";
        transition += assignment.value;
      }
      entries.push_back({std::move(transition), kTransition, assignment.span});
    }
  }
}

// entries[from, end) by start then end (equal spans in the order made), each kind and span
// once, only the kinds asked for.
void settle(std::vector<Entry>& entries, std::size_t from, std::uint8_t kinds) {
  auto order = [](const Entry& a, const Entry& b) { return before(a.span, b.span); };
  const auto first = entries.begin() + static_cast<std::ptrdiff_t>(from);
  if (!std::is_sorted(first, entries.end(), order)) std::stable_sort(first, entries.end(), order);
  std::size_t kept = from;
  for (std::size_t i = from; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (kept > from && entries[kept - 1].kind == entry.kind && entries[kept - 1].span == entry.span)
      continue;
    if (kept != i) entries[kept] = std::move(entry);
    ++kept;
  }
  entries.resize(kept);
  if (kinds != kind_bits::all)
    entries.erase(std::remove_if(first, entries.end(),
                                 [kinds](const Entry& e) { return !(kinds & kind_bits::of(e.kind)); }),
                  entries.end());
}

// by_end[from, entries.size()) as the positions from..size() ordered by span end (equal ends by
// position).
void order_by_end(const std::vector<Entry>& entries, std::vector<std::uint32_t>& by_end,
                  std::size_t from) {
  by_end.resize(entries.size());
  for (std::size_t i = from; i < entries.size(); ++i) by_end[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(by_end.begin() + static_cast<std::ptrdiff_t>(from), by_end.end(),
                   [&entries](std::uint32_t a, std::uint32_t b) {
                     return entries[a].span.end < entries[b].span.end;
                   });
}

struct Extent {
  std::uint64_t first_start = UINT64_MAX, last_start = 0, first_end = UINT64_MAX, last_end = 0;
  void take(const source::Span& span) {
    first_start = std::min(first_start, span.start);
    last_start = std::max(last_start, span.start);
    first_end = std::min(first_end, span.end);
    last_end = std::max(last_end, span.end);
  }
  // Every entry of `next` comes after every one of this by start, and not before by end:
  // sorting both together keeps each a run, in both orders, and repeats cannot span them.
  bool precedes(const Extent& next) const {
    return next.first_start == UINT64_MAX || first_start == UINT64_MAX ||
           (last_start < next.first_start && last_end <= next.first_end);
  }
};

}  // namespace

void Index::add(std::span<const lexer::Token> tokens, const model::SyntaxGraph& outline,
                lexer::Language language, std::uint8_t kinds) {
  // Room for every entry at once: a long outline's entries would otherwise move several times.
  std::size_t count = entries_.size();
  for (const model::Module& unit : outline.modules) count += entry_count(unit);
  entries_.reserve(count);
  std::vector<Unit> made;
  made.reserve(outline.modules.size());
  for (const model::Module& unit : outline.modules) {
    const auto begin = static_cast<std::uint32_t>(entries_.size());
    add_unit(entries_, unit, tokens, language, kinds);
    made.push_back({begin, static_cast<std::uint32_t>(entries_.size()), unit.span});
  }
  finish(kinds, made);
}

void Index::finish(std::uint8_t kinds, const std::vector<Unit>& made) {
  kinds_ = kinds;
  // Each unit's entries as made; when they follow each other, each unit is a run of the index.
  std::vector<Extent> extents(made.size());
  bool runs = !made.empty();
  for (std::size_t u = 0; u < made.size(); ++u) {
    for (std::uint32_t i = made[u].begin; i < made[u].end; ++i) extents[u].take(entries_[i].span);
    if (u > 0 && !extents[u - 1].precedes(extents[u])) runs = false;
  }
  settle(entries_, 0, kinds);
  order_by_end(entries_, by_end_, 0);
  units_.clear();
  if (!runs) return;
  units_.resize(made.size());
  auto start_below = [](const Entry& e, std::uint64_t start) { return e.span.start < start; };
  std::uint32_t at = 0;
  for (std::size_t u = 0; u < made.size(); ++u) {
    units_[u].span = made[u].span;
    units_[u].begin = at;
    if (u + 1 < made.size() && extents[u + 1].first_start != UINT64_MAX)
      at = static_cast<std::uint32_t>(
          std::lower_bound(entries_.begin() + at, entries_.end(), extents[u + 1].first_start,
                           start_below) -
          entries_.begin());
    else if (u + 1 == made.size())
      at = static_cast<std::uint32_t>(entries_.size());
    units_[u].end = at;
  }
}

Index Index::from_outline(const lexer::TokenList& tokens, const model::SyntaxGraph& outline,
                          lexer::Language language, std::uint8_t kinds, const Index& earlier,
                          std::span<const syntax::TakenUnit> taken) {
  if (earlier.units_.empty() || taken.empty() || (earlier.kinds_ & kinds) != kinds)
    return from_outline(tokens, outline, language, kinds);
  std::vector<const syntax::TakenUnit*> from(outline.modules.size(), nullptr);
  // A unit is copied only when it stands where its earlier self moves to.
  for (const syntax::TakenUnit& unit : taken) {
    if (unit.module >= from.size() || unit.was >= earlier.units_.size()) continue;
    const source::Span was = earlier.units_[unit.was].span;
    const source::Span& now = outline.modules[unit.module].span;
    if (static_cast<std::int64_t>(now.start) - static_cast<std::int64_t>(was.start) == unit.delta &&
        static_cast<std::int64_t>(now.end) - static_cast<std::int64_t>(was.end) == unit.delta)
      from[unit.module] = &unit;
  }
  const bool regions = kinds & (kind_bits::region | kind_bits::fsm);
  Index index;
  index.kinds_ = kinds;
  index.borrowed_ = true;
  index.borrowed_text_ = tokens.text();
  // Only region names read the tokens.
  const std::span<const lexer::Token> list =
      regions && !tokens.empty() ? std::span<const lexer::Token>(tokens.tokens())
                                 : std::span<const lexer::Token>();
  std::vector<Entry>& entries = index.entries_;
  std::size_t count = 0;
  for (std::size_t m = 0; m < outline.modules.size(); ++m)
    count += from[m] ? earlier.units_[from[m]->was].end - earlier.units_[from[m]->was].begin
                     : entry_count(outline.modules[m]);
  entries.reserve(count);
  index.by_end_.reserve(count);
  index.units_.resize(outline.modules.size());
  Extent last;
  for (std::size_t m = 0; m < outline.modules.size(); ++m) {
    const std::size_t begin = entries.size();
    Extent extent;
    if (const syntax::TakenUnit* unit = from[m]) {
      const Unit was = earlier.units_[unit->was];
      const auto shift = [unit](std::uint64_t offset) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + unit->delta);
      };
      for (std::uint32_t i = was.begin; i < was.end; ++i) {
        const Entry& entry = earlier.entries_[i];
        if (!(kinds & kind_bits::of(entry.kind))) continue;
        entries.push_back({entry.name, entry.kind, {shift(entry.span.start), shift(entry.span.end)}});
        extent.take(entries.back().span);
      }
      if (kinds == earlier.kinds_) {
        // The same entries: their order by end moves along with them.
        for (std::uint32_t i = was.begin; i < was.end; ++i)
          index.by_end_.push_back(static_cast<std::uint32_t>(earlier.by_end_[i] - was.begin + begin));
      } else {
        order_by_end(entries, index.by_end_, begin);
      }
      ++index.copies_;
    } else {
      add_unit(entries, outline.modules[m], list, language, kinds);
      settle(entries, begin, kinds);
      for (std::size_t i = begin; i < entries.size(); ++i) extent.take(entries[i].span);
      order_by_end(entries, index.by_end_, begin);
    }
    if (!last.precedes(extent)) return from_outline(tokens, outline, language, kinds);
    if (extent.first_start != UINT64_MAX) last = extent;
    index.units_[m] = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(entries.size()),
                       outline.modules[m].span};
  }
  return index;
}

const Entry* Index::target(std::string_view kind, source::Span span) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), span,
                             [](const Entry& e, const source::Span& s) { return before(e.span, s); });
  for (; it != entries_.end() && it->span == span; ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

std::vector<const Entry*> Index::on_line(std::string_view kind, std::uint64_t offset) const {
  const std::string_view text = this->text();
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(offset, text.size()));
  // Walked back byte by byte: a line is short, and a search for either of two bytes costs a
  // call per byte.
  std::uint64_t line_start = limit;
  while (line_start > 0 && text[line_start - 1] != '\r' && text[line_start - 1] != '\n')
    --line_start;
  // Ends in (line_start, offset].
  auto first = std::upper_bound(by_end_.begin(), by_end_.end(), line_start,
                                [this](std::uint64_t v, std::uint32_t i) {
                                  return v < entries_[i].span.end;
                                });
  auto last = std::upper_bound(first, by_end_.end(), offset, [this](std::uint64_t v, std::uint32_t i) {
    return v < entries_[i].span.end;
  });
  std::vector<std::uint32_t> positions;
  for (auto it = first; it != last; ++it)
    if (entries_[*it].kind == kind) positions.push_back(*it);
  std::sort(positions.begin(), positions.end());
  std::vector<const Entry*> found;
  found.reserve(positions.size());
  for (const std::uint32_t i : positions) found.push_back(&entries_[i]);
  return found;
}

std::vector<const Entry*> Index::ending_at(std::string_view kind, std::uint64_t offset) const {
  auto ends_before = [this](std::uint32_t i, std::uint64_t v) { return entries_[i].span.end < v; };
  auto first = std::lower_bound(by_end_.begin(), by_end_.end(), offset, ends_before);
  std::vector<std::uint32_t> positions;
  for (auto it = first; it != by_end_.end() && entries_[*it].span.end == offset; ++it)
    if (entries_[*it].kind == kind) positions.push_back(*it);
  std::sort(positions.begin(), positions.end());
  std::vector<const Entry*> found;
  found.reserve(positions.size());
  for (const std::uint32_t i : positions) found.push_back(&entries_[i]);
  return found;
}

std::optional<json::Value> Index::binding(std::string_view kind, source::Span span,
                                          std::uint64_t offset) const {
  return binding(kind, span, on_line(kind, offset));
}

std::optional<json::Value> Index::binding(std::string_view kind, source::Span span,
                                          const std::vector<const Entry*>& objects) const {
  if (objects.size() < 2) return std::nullopt;
  const Entry* own = target(kind, span);
  // Built in place, its two keys in order: a compaction binds every object of a crowded line.
  json::Array peers;
  peers.reserve(objects.size());
  for (const Entry* entry : objects) peers.emplace_back(entry->name);
  json::Object result;
  result.reserve(2);
  result.push_back({"name", own ? json::Value(own->name) : json::Value(nullptr)});
  result.push_back({"peers", json::Value(std::move(peers))});
  return json::Value(std::move(result));
}

bool opaque(std::string_view identity) {
  // Hyphens aside, more than 23 characters, every one a hexadecimal digit (counted in place:
  // identities are asked about by the hundred in one compaction).
  std::size_t digits = 0;
  bool all_hex = true;
  for (const char c : identity) {
    if (c == '-') continue;
    ++digits;
    if (!hex(c)) {
      all_hex = false;
      break;
    }
  }
  if (all_hex && digits > 23) return true;
  const std::size_t hyphen = identity.rfind('-');
  if (hyphen != std::string_view::npos && long_hex(identity.substr(hyphen + 1))) return true;
  if (identity.size() < 36) return false;
  if (!std::all_of(identity.begin(), identity.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return false;
  const std::string_view uuid = identity.substr(identity.size() - 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? uuid[i] != '-' : !hex(uuid[i])) return false;
  }
  return true;
}

std::string readable(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (identity_byte(c))
      out += c;
    else if (out.empty() || out.back() != '_')
      out += '_';
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return "layout";
  const std::size_t last = out.find_last_not_of('_');
  out = out.substr(first, last - first + 1);
  if (out.size() > 68) out.resize(68);
  return out;
}

}  // namespace hdl_engine::presentation::named
