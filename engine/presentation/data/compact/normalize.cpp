// Compaction of diagram metadata.
#include "engine/presentation/data/compact/normalize.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/compact/removal.hpp"
#include "engine/presentation/data/compact/rounding.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/metadata_tokens.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

constexpr std::string_view kDiagnostics =
    "Correct the diagram metadata diagnostics before compacting the source.";
constexpr std::string_view kNoName = "The diagram metadata needs a name.";
constexpr std::string_view kNoObject = "The named diagram metadata no longer has an HDL object.";
constexpr std::string_view kTokensChanged =
    "Compacting metadata would change HDL tokens. The source was not changed.";
constexpr std::string_view kDisappeared = "The metadata entry disappeared.";

Error fail(std::string_view message) { return Error{std::string(message)}; }

struct BlockMarker {
  std::string identity;
  source::Span begin;
  source::Span end;
};

const std::string* string_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const json::Value* value = object.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

std::string_view target_of(const json::Value& record) {
  const std::string* target = string_member(record, "target");
  return target != nullptr ? std::string_view(*target) : std::string_view("layout");
}

const std::string& renamed(const RenameMap& renames, const std::string& identity) {
  const auto found = renames.find(identity);
  return found != renames.end() ? found->second : identity;
}

// The significant tokens lying wholly inside the span, as [first, end) indexes.
// A text's significant tokens: gathered into one vector when an index is moved over all of
// them pair by pair, else read where they lie in the text's token list, so that compacting a
// few records copies none of a long text's tokens.
class Significant {
 public:
  // The gathered tokens of the list, borrowed (they must outlive this).
  Significant(const std::vector<lexer::Token>& tokens, const lexer::TokenList& list)
      : list_(list), flat_(&tokens) {}
  explicit Significant(const lexer::TokenList& list) : list_(list), view_(list) {}

  // The gathered tokens; only when made with them.
  const std::vector<lexer::Token>& all() const { return *flat_; }
  std::size_t size() const { return flat_ ? flat_->size() : view_->size(); }
  lexer::Token operator[](std::size_t i) const { return flat_ ? (*flat_)[i] : (*view_)[i]; }
  std::size_t first_from(std::uint64_t position) const {
    if (!flat_) return view_->first_from(position);
    return static_cast<std::size_t>(
        std::lower_bound(flat_->begin(), flat_->end(), position,
                         [](const lexer::Token& token, std::uint64_t at) {
                           return token.span.start < at;
                         }) -
        flat_->begin());
  }
  // Whether both hold the same kinds and texts, in order; the same with a list's significant
  // tokens.
  friend bool same_tokens(const Significant& a, const Significant& b) {
    if (a.flat_ && b.flat_) return lexer::same_tokens(*a.flat_, *b.flat_);
    if (a.flat_) return lexer::same_tokens(*a.flat_, b.list_);
    return same_tokens(b, a.list_);
  }
  friend bool same_tokens(const Significant& a, const lexer::TokenList& list) {
    if (a.flat_) return lexer::same_tokens(*a.flat_, list);
    return same_tokens(*a.view_, lexer::SignificantView(list));
  }

 private:
  const lexer::TokenList& list_;
  const std::vector<lexer::Token>* flat_ = nullptr;
  std::optional<lexer::SignificantView> view_;
};

std::pair<std::uint64_t, std::uint64_t> run_inside(const Significant& significant,
                                                   source::Span span) {
  const std::size_t first = significant.first_from(span.start);
  std::size_t last = first;
  while (last < significant.size() && significant[last].span.end <= span.end) ++last;
  return {first, last};
}

// Insertions at one offset of the text, joined in a fixed order: references first (they follow
// the object before them), then end markers (closing objects that end there), then begin markers.
struct Insertion {
  std::uint64_t at;
  int order;  // 0 block reference, 1 line reference, 2 end marker, 3 begin marker
  std::uint64_t sequence;
  std::string text;
};

struct ReferenceKey {
  std::uint64_t at;
  bool line;
  friend bool operator<(const ReferenceKey& a, const ReferenceKey& b) {
    return std::tie(a.at, a.line) < std::tie(b.at, b.line);
  }
};

struct Context {
  std::string_view le;
  bool vhdl;

  // Writing into the line of `text` that holds `at`: its own line ending, so that a lone CR
  // is never written before a LF that an edit brought (the two would read as one break).
  Context at(std::string_view text, std::uint64_t offset) const {
    return {line_ending_at(text, offset, le), vhdl};
  }
};

std::string begin_marker(const Context& c, std::string_view identity, std::string_view target) {
  std::string header(identity);
  header.append(" ").append(target);
  std::string out = begin_comment_with_header(header, c.vhdl);
  out.append(c.le);
  return out;
}

std::string end_marker(const Context& c, std::string_view identity) {
  std::string out(c.le);
  out += end_comment(identity, c.vhdl);
  if (c.vhdl) out.append(c.le);
  return out;
}

std::string block_begin(const Context& c, std::string_view identity) {
  return begin_comment_with_header(std::string(identity) + " block", c.vhdl);
}

std::string block_end(const Context& c, std::string_view identity) {
  return end_comment(identity, c.vhdl);
}

int view_factor(std::string_view key) {
  if (key == "structure" || key.substr(0, 10) == "structure:") return 1;
  if (key == "fsm" || key.substr(0, 4) == "fsm:") return 10;
  return 0;
}

Result<std::string> data_block(const Context& c, RecordTable& table, const RenameMap& renames) {
  std::vector<std::pair<std::string, std::string>> lines;  // name, entry line
  lines.reserve(table.size());
  for (auto& [identity, stored] : table) {
    json::Value& record = stored.record;
    remap(record, renames);
    if (json::Value* views = record.find("views"); views != nullptr && views->is_object())
      for (json::Member& view : views->as_object())
        if (const int factor = view_factor(view.key)) geometry(view.value, factor);
    // The table is not read after the block is written: each record is written from itself.
    auto rhs = item(std::move(record));
    if (!rhs.ok()) return Error{rhs.error()};
    const std::string& name = renamed(renames, identity);
    std::string line = c.vhdl ? "-- " : "";
    line.append(name).append(" = ").append(rhs.value());
    lines.emplace_back(name, std::move(line));
  }
  // Written by new name, so that a second compaction after a rename keeps the order.
  std::sort(lines.begin(), lines.end());
  std::string out = c.vhdl ? "-- @vorlen.data" : "/* @vorlen.data";
  out.append(c.le);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.append(c.le);
    out.append(lines[i].second);
  }
  out.append(c.le);
  out += c.vhdl ? "-- @vorlen.enddata" : "*/";
  out.append(c.le);
  return out;
}

// Whether a comment holds a named reference, whose reading needs the named-object index.
bool has_reference(std::span<const lexer::Token> tokens) {
  for (const lexer::Token& token : tokens)
    if (token.kind == lexer::Kind::comment && token.text().find("&id=") != std::string_view::npos)
      return true;
  return false;
}

}  // namespace

namespace {

using compose::relexed;
using compose::replaced;

// `given`, when there are some, are the tokens of `text`; `derived`, when there is one, holds
// them with their outline and metadata; `combined`, when there is one, is the edits applied to
// the derived text and checked, with what the check read (the edits are then empty).
Result<Normalized> normalize_text(std::string_view text, const lexer::TokenList* given,
                                  const Derived* derived, bool vhdl, std::vector<SourceEdit> edits,
                                  compose::Combined* combined = nullptr) {
  const lexer::Language language = vhdl ? lexer::Language::vhdl : lexer::Language::sv;
  std::optional<compose::Composition> own_composition;
  if (!combined) {
    own_composition.emplace(text);
    if (auto message = own_composition->apply(std::move(edits))) return Error{*message};
  }
  compose::Composition& composition = combined ? combined->composition : *own_composition;
  const auto composed_text = combined
                                 ? combined->text
                                 : std::make_shared<const std::string>(composition.text());
  const std::string& composed = *composed_text;
  const Context context{line_ending(text, composed), vhdl};

  std::uint64_t next_id = combined ? combined->next_id : lexer::kAsideIds;
  const bool unchanged = composed == text;
  // Unchanged, the composed text's tokens are the given ones, with their list of all tokens
  // made once.
  std::optional<lexer::TokenList> composed_list;
  if (combined && !unchanged)
    composed_list.emplace(combined->tokens);
  else if (!unchanged || !given)
    composed_list.emplace(relexed(composed_text, given,
                                  given ? replaced(composition.edits()) : std::vector<lexer::Replaced>{},
                                  language, next_id));
  const lexer::TokenList& composed_tokens = composed_list ? *composed_list : *given;
  // Records and references are read from the comments and what bounds them; a reading that
  // binds references reads the whole list (the named-object index is made from it).
  std::optional<std::vector<lexer::Token>> own_frame;
  const auto frame = [&]() -> const std::vector<lexer::Token>& {
    if (!own_frame) own_frame = metadata_tokens(composed_tokens);
    return *own_frame;
  };
  // The check read the composed text's records already, and found them readable.
  auto trailing = unchanged && derived && derived->records
                      ? Result<RecordTable>(*derived->records)
                  : combined && combined->records ? Result<RecordTable>(std::move(*combined->records))
                                                  : records(frame());
  // One parse of the composed text serves the reading's named-object index and, moved, the
  // compacted text's. Unchanged, a derived document's own parse is that parse; changed in
  // comments and blanks alone, its index moved onto the composed text's tokens is the index
  // of that parse (the outline reads no comment), and no parse is needed.
  syntax::RegionCache cache;
  Outline outline{nullptr, language};
  if (derived && !combined) outline.headers = derived->headers;
  std::optional<std::vector<lexer::Token>> significant_composed;
  std::optional<named::Index> composed_index;
  const bool referenced =
      combined ? combined->references : has_reference(frame());
  if (referenced) {
    if (unchanged && derived) {
      outline.graph = &derived->outline;
    } else if (combined && combined->significant) {
      // The check compared the tokens and moved the index already.
      significant_composed = std::move(combined->significant);
      composed_index = std::move(combined->index);
    } else if (derived) {
      significant_composed = lexer::significant_tokens(composed_tokens);
      std::optional<std::vector<lexer::Token>> own;
      const std::vector<lexer::Token>& before = derived->significant(own);
      if (lexer::same_tokens(before, *significant_composed))
        composed_index = derived->moved_index(composed, before, *significant_composed, language);
    }
    if (composed_index)
      outline.index = &*composed_index;
    else if (!outline.graph)
      outline.graph = &syntax::parse(composed_tokens, language, cache);
  }
  if (!trailing.ok()) return Error{trailing.error()};

  // Named references whose objects the edits left whole stay bound to them. Without a change
  // a clean reading of the text is already that reading: each reference bound where it was read.
  // The reading looks the records up in the table read above rather than reading them again.
  const auto reading = [&]() -> std::span<const lexer::Token> {
    return referenced ? std::span<const lexer::Token>(composed_tokens.tokens()) : frame();
  };
  Metadata metadata;
  if (unchanged)
    metadata = derived ? derived->metadata
                       : annotations_with_records(reading(), trailing.value(), nullptr, outline);
  if (!unchanged || !metadata.diagnostics.empty()) {
    KnownBindings known;
    std::optional<lexer::TokenList> given_tokens;
    if (!unchanged && !given) given_tokens.emplace(lexer::lex(std::string(text), language));
    const Metadata given_metadata =
        unchanged  ? std::move(metadata)
        : derived ? derived->metadata
                  : annotations_with_spans(given ? given->tokens() : given_tokens->tokens());
    for (const Annotation& annotation : given_metadata.annotations) {
      if (!annotation.named) continue;
      if (auto span = composition.map_span(annotation.target))
        known.emplace(std::string(annotation.identity()), *span);
    }
    // Without references, or without bindings to keep, the check's reading is this one: known
    // bindings serve references alone, which read the same moved index.
    if (combined && combined->reading && !unchanged && (!referenced || known.empty()))
      metadata = std::move(*combined->reading);
    else
      metadata = annotations_with_records(reading(), trailing.value(), &known, outline);
  }
  if (!metadata.diagnostics.empty()) return fail(kDiagnostics);
  if (trailing.value().empty() && metadata.annotations.empty())
    return Normalized{composition.edits(), {}};

  RecordTable table = std::move(trailing.value());
  std::vector<source::Span> removals;
  for (const auto& [identity, stored] : table)
    removals.push_back(removal(composed, stored.span.start, stored.span.end, false));

  // Moving an index reads every significant token of both texts; anything else reads a few.
  const bool gathered = composed_index || outline.graph != nullptr;
  std::optional<std::vector<lexer::Token>> own_significant;
  const Significant significant =
      !gathered ? Significant(composed_tokens)
                : Significant(significant_composed
                                  ? *significant_composed
                                  : own_significant.emplace(lexer::significant_tokens(composed_tokens)),
                              composed_tokens);
  std::vector<ObjectEntry> objects;
  std::vector<BlockMarker> blocks;
  // The kinds of the objects, the only ones the named-object index is asked about.
  std::uint8_t kinds = 0;
  for (Annotation& annotation : metadata.annotations) {
    const std::string* identity = string_member(annotation.record, "id");
    if (identity == nullptr) return fail(kNoName);
    const std::string id = *identity;
    const bool block = target_of(annotation.record) == "block";
    if (!block) kinds |= named::kind_bits::of(target_of(annotation.record));
    table.insert_or_assign(id, StoredRecord{annotation.form, std::move(annotation.record),
                                            annotation.span});
    if (block) {
      blocks.push_back({id, annotation.span, annotation.end});
      continue;
    }
    const auto [first, end] = run_inside(significant, annotation.target);
    if (first >= end) return fail(kNoObject);
    objects.push_back({id, first, end});
    removals.push_back(removal(composed, annotation.span.start, annotation.span.end, false));
    if (!annotation.named)
      removals.push_back(removal(composed, annotation.end.start, annotation.end.end, true));
  }

  std::sort(removals.begin(), removals.end(), [](const source::Span& a, const source::Span& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  std::vector<source::Span> merged;
  for (const source::Span& range : removals) {
    if (!merged.empty() && range.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, range.end);
    else
      merged.push_back(range);
  }
  std::vector<lexer::Replaced> removed;
  {
    std::vector<SourceEdit> deletions;
    deletions.reserve(merged.size());
    for (const source::Span& range : merged)
      if (range.end > range.start) deletions.push_back({range, ""});
    removed = replaced(deletions);
    if (auto message = composition.apply(std::move(deletions))) return Error{*message};
  }
  const auto trimmed_text = std::make_shared<const std::string>(composition.text());
  const std::string& trimmed = *trimmed_text;
  // Without metadata before the edits wrote some, the trimmed text is the given one, whose
  // tokens are known.
  const bool trimmed_given = given && trimmed == given->text();
  const lexer::TokenList trimmed_tokens =
      trimmed_given ? *given
                    : relexed(trimmed_text, given ? &composed_tokens : nullptr,
                              std::move(removed), language, next_id);
  std::optional<std::vector<lexer::Token>> own_kept;
  const Significant kept =
      !gathered ? Significant(trimmed_tokens)
                : Significant(trimmed_given && derived
                                  ? derived->significant(own_kept)
                                  : own_kept.emplace(lexer::significant_tokens(trimmed_tokens)),
                              trimmed_tokens);
  if (!same_tokens(significant, kept)) return fail(kTokensChanged);

  // Removing comments and blanks moves the objects without changing them: the composed text's
  // outline, when there is one, stands for the compacted text's. A compacted text that is the
  // derived document's own text has its outline already.
  std::optional<named::Index> moved;
  if (composed_index)
    moved = std::move(*composed_index).moved(trimmed, significant.all(), kept.all());
  else if (outline.graph != nullptr)
    moved = named::Index::from_outline(composed_tokens.tokens(), *outline.graph, language)
                .moved(trimmed, significant.all(), kept.all());
  // The derived document's own text: its tokens are those of that text, gathered already, and
  // its index may be made already.
  const bool own_text = derived && trimmed_given;
  std::optional<named::Index> own_index;
  if (!moved && !(own_text && derived->kept))
    own_index = named::Index::from_outline(
        own_text ? derived->tokens.tokens() : trimmed_tokens.tokens(),
        own_text ? derived->outline : syntax::parse(trimmed_tokens, language, cache), language);
  const named::Index& index = moved       ? *moved
                              : own_index ? *own_index
                                          : derived->kept->index(kinds);
  Normalized result;
  if (gathered) {
    result.renames = names(table, objects, kept.all(), index);
  } else {
    // Naming reads an object's first and last tokens alone: those, two per object.
    std::vector<lexer::Token> ends;
    std::vector<ObjectEntry> ended;
    ends.reserve(2 * objects.size());
    ended.reserve(objects.size());
    for (const ObjectEntry& object : objects) {
      ended.push_back({object.identity, ends.size(), ends.size() + 2});
      ends.push_back(kept[object.first]);
      ends.push_back(kept[object.end - 1]);
    }
    result.renames = names(table, ended, ends, index);
  }
  const RenameMap& renames = result.renames;

  // Where an offset of the composed text moved to once the removals were made.
  std::vector<std::uint64_t> removed_before;  // running totals over `merged`
  std::uint64_t total = 0;
  for (const source::Span& range : merged) removed_before.push_back(total += range.end - range.start);
  const auto shifted = [&](std::uint64_t offset) {
    const auto past = std::upper_bound(merged.begin(), merged.end(), offset,
                                       [](std::uint64_t at, const source::Span& range) {
                                         return at < range.end;
                                       });
    const std::size_t count = static_cast<std::size_t>(past - merged.begin());
    return offset - (count == 0 ? 0 : removed_before[count - 1]);
  };

  std::vector<SourceEdit> marker_edits;
  for (const BlockMarker& marker : blocks) {
    const std::string& identity = renamed(renames, marker.identity);
    const std::uint64_t begin = shifted(marker.begin.start);
    const std::uint64_t end = shifted(marker.end.start);
    marker_edits.push_back({{begin, begin + (marker.begin.end - marker.begin.start)},
                            block_begin(context, identity)});
    marker_edits.push_back(
        {{end, end + (marker.end.end - marker.end.start)}, block_end(context, identity)});
  }

  std::vector<Insertion> insertions;
  // (object start, new identity) per reference comment.
  std::map<ReferenceKey, std::vector<std::pair<std::uint64_t, std::string>>> references;
  // A marker written between an object and its line's end breaks that line, and a line
  // reference at the end would follow the objects of the next line: such an object is taken as
  // crowded, and its markers can cut off others in turn (each pass only adds crowded objects).
  std::vector<bool> cut_off(objects.size(), false);
  for (bool again = true; again;) {
    insertions.clear();
    references.clear();
    // (object, object end, line end) per line reference.
    std::vector<std::tuple<std::size_t, std::uint64_t, std::uint64_t>> line_references;
    for (std::size_t o = 0; o < objects.size(); ++o) {
      const ObjectEntry& object = objects[o];
      const auto stored = table.find(object.identity);
      if (stored == table.end()) return fail(kDisappeared);
      json::Value& record = stored->second.record;
      const source::Span span{kept[object.first].span.start, kept[object.end - 1].span.end};
      const std::string kind(target_of(record));
      const std::string& identity = renamed(renames, object.identity);
      const std::string* annotation = string_member(record, "annotation");
      bool markers = kind == "block" || (annotation != nullptr && *annotation == "range") ||
                     index.target(kind, span) == nullptr;
      bool crowded = cut_off[o];
      std::uint64_t line_end = span.end;
      // The objects of the kind on the line, in index order, which the binding names too.
      std::vector<const named::Entry*> on_line;
      if (!markers) {
        while (line_end < trimmed.size() && trimmed[line_end] != '\r' && trimmed[line_end] != '\n')
          ++line_end;
        // A line break inside a token (a string continued on the next line) is no place for a
        // line comment either.
        for (auto it = trimmed_tokens.begin() + static_cast<std::ptrdiff_t>(
                                                   trimmed_tokens.first_from(span.end));
             it != trimmed_tokens.end() && it->span.start < line_end && !crowded; ++it)
          crowded = it->kind == lexer::Kind::comment ||
                    (it->kind != lexer::Kind::space && it->span.end > line_end);
        if (!crowded) {
          on_line = index.on_line(kind, line_end);
          std::vector<const named::Entry*> by_name = on_line;
          std::sort(by_name.begin(), by_name.end(),
                    [](const named::Entry* a, const named::Entry* b) { return a->name < b->name; });
          for (std::size_t i = 1; i < by_name.size() && !crowded; ++i)
            crowded = by_name[i]->name == by_name[i - 1]->name;
        }
        if (crowded && vhdl) markers = true;
      }
      if (markers) {
        record.erase("bind");
        std::string begin = begin_marker(context.at(trimmed, span.start), identity, kind);
        begin.append(indentation(trimmed, span.start));
        insertions.push_back({span.start, 3, insertions.size(), std::move(begin)});
        insertions.push_back({span.end, 2, insertions.size(), end_marker(context.at(trimmed, span.end), identity)});
      } else if (crowded) {
        record.erase("bind");
        std::uint64_t at = span.end;
        const lexer::Token& last = kept[object.end - 1];
        if (!last.text().empty() && last.text().front() == '\\' && at < trimmed.size() &&
            (trimmed[at] == ' ' || trimmed[at] == '\t'))
          ++at;
        references[{at, false}].emplace_back(span.start, identity);
      } else {
        if (auto bind = index.binding(kind, span, on_line))
          record.set("bind", std::move(*bind));
        else
          record.erase("bind");
        references[{line_end, true}].emplace_back(span.start, identity);
        line_references.emplace_back(o, span.end, line_end);
      }
    }
    std::vector<std::uint64_t> breaks;  // where markers are written, each with a line break
    for (const Insertion& insertion : insertions)
      if (insertion.order >= 2) breaks.push_back(insertion.at);
    std::sort(breaks.begin(), breaks.end());
    again = false;
    for (const auto& [o, object_end, line_end] : line_references) {
      const auto next = std::lower_bound(breaks.begin(), breaks.end(), object_end);
      if (next != breaks.end() && *next < line_end) again = cut_off[o] = true;
  }
  }
  for (auto& [key, group] : references) {
    std::sort(group.begin(), group.end());
    group.erase(std::unique(group.begin(), group.end()), group.end());
    std::string comment = key.line ? (vhdl ? " --&id=" : " //&id=") : "/*&id=";
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i > 0) comment += ',';
      comment += group[i].second;
    }
    if (!key.line) comment += "*/";
    insertions.push_back({key.at, key.line ? 1 : 0, insertions.size(), std::move(comment)});
  }
  std::sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) {
    return std::tie(a.at, a.order, a.sequence) < std::tie(b.at, b.order, b.sequence);
  });
  for (Insertion& insertion : insertions) {
    if (!marker_edits.empty() && marker_edits.back().span.start == insertion.at &&
        marker_edits.back().span.end == insertion.at)
      marker_edits.back().text += insertion.text;
    else
      marker_edits.push_back({{insertion.at, insertion.at}, std::move(insertion.text)});
  }
  std::vector<lexer::Replaced> written_changes = replaced(marker_edits);
  if (auto message = composition.apply(std::move(marker_edits))) return Error{*message};

  // The data block follows the last line: only the text's end is read, not the whole text.
  const std::string final_end = composition.last_break();
  const Context last = context.at(final_end, final_end.size());
  auto block = data_block(last, table, renames);
  if (!block.ok()) return Error{block.error()};
  std::string tail;
  if (!final_end.empty() && final_end.back() != '\r' && final_end.back() != '\n')
    tail.append(last.le);
  tail += block.value();
  const std::uint64_t end = composition.size();
  // The tail is written past everything else: in the trimmed text's offsets, at its end.
  written_changes.push_back({trimmed.size(), trimmed.size(), tail.size()});
  if (auto message = composition.apply({{{end, end}, std::move(tail)}})) return Error{*message};
  // A text that ends inside an open string or comment would swallow the data block and every
  // reference comment after the opening: the written metadata must leave the HDL tokens as
  // they were. Written back as it was given (compact already), its tokens are the given ones.
  auto written_text = std::make_shared<const std::string>(composition.text());
  const bool restored = *written_text == text;
  if (restored && given) {
    // Unchanged, the given tokens were the composed ones, whose significant tokens the
    // compacted text's were compared with above.
    if (!unchanged && !same_tokens(kept, *given))
      return fail(kTokensChanged);
  } else {
    const lexer::TokenList written =
        relexed(std::move(written_text), given ? &trimmed_tokens : nullptr,
                std::move(written_changes), language, next_id);
    if (!same_tokens(kept, written))
      return fail(kTokensChanged);
  }

  // Removing a marker with its line break and writing it again can move the same bytes to a
  // neighbouring place: edits that would restore the given text are no edits.
  if (!restored) result.edits = minimise(text, composition.edits());
  return result;
}

}  // namespace

const std::vector<lexer::Token>& Derived::significant(
    std::optional<std::vector<lexer::Token>>& own) const {
  return kept ? kept->significant() : own.emplace(lexer::significant_tokens(tokens));
}

std::optional<named::Index> Derived::moved_index(std::string_view text,
                                                 std::span<const lexer::Token> from,
                                                 std::span<const lexer::Token> to,
                                                 lexer::Language language) const {
  if (kept) return kept->index(named::kind_bits::all).moved(text, from, to);
  return named::Index::from_outline(tokens.tokens(), outline, language).moved(text, from, to);
}

Result<Normalized> normalize_with_names(std::string_view text, bool vhdl,
                                        std::vector<SourceEdit> edits) {
  return normalize_text(text, nullptr, nullptr, vhdl, std::move(edits));
}

Result<std::vector<SourceEdit>> normalize(std::string_view text, bool vhdl,
                                          std::vector<SourceEdit> edits) {
  auto result = normalize_text(text, nullptr, nullptr, vhdl, std::move(edits));
  if (!result.ok()) return Error{result.error()};
  return std::move(result.value().edits);
}

Result<std::vector<SourceEdit>> normalize(const lexer::TokenList& tokens, bool vhdl,
                                          std::vector<SourceEdit> edits) {
  auto result = normalize_text(tokens.text(), &tokens, nullptr, vhdl, std::move(edits));
  if (!result.ok()) return Error{result.error()};
  return std::move(result.value().edits);
}

Result<std::vector<SourceEdit>> normalize(const Derived& derived, bool vhdl,
                                          compose::Combined combined) {
  auto result = normalize_text(derived.tokens.text(), &derived.tokens, &derived, vhdl, {},
                               &combined);
  if (!result.ok()) return Error{result.error()};
  return std::move(result.value().edits);
}

Result<std::vector<SourceEdit>> normalize(const Derived& derived, bool vhdl,
                                          std::vector<SourceEdit> edits) {
  auto result = normalize_text(derived.tokens.text(), &derived.tokens, &derived, vhdl,
                               std::move(edits));
  if (!result.ok()) return Error{result.error()};
  return std::move(result.value().edits);
}

}  // namespace hdl_engine::presentation::data::compact
