// Name corrections from the bindings in scope, and the memo that carries them across revisions.
#include "engine/editor_assistance/suggestions.hpp"

#include <algorithm>
#include <functional>

#include "engine/identifiers/spelling.hpp"
#include "engine/lexer/names.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::editor_assistance {

namespace {

// Ranks the declared names near an unresolved name and turns the best into replacement edits.
// Building a Candidates groups the index's bindings into runs by module and takes the memo's
// scopes; each suggest then finds the runs around the occurrence, and answers from the memo or by
// measuring edit distances. A scope carries over when the serialized text of its bindings is
// unchanged, and picks are stored relative to it, so they survive shifts in the index. Calling
// keep last hands the scopes used back to the memo.
constexpr std::size_t kMostCorrections = 5;

// The loop has no step of its own: decode_utf8 moves i past the character it reads. The byte count
// reserved is enough, since a scalar takes at least one byte.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(unicode::decode_utf8(text, i));
  return out;
}

// The distance when it is at most `limit`, else some value above `limit`: a row's smallest cell
// never falls in the rows after it, so once every cell of a row exceeds the limit the rest is
// not worked out.
std::size_t distance_of(const std::u32string& a, const std::u32string& b,
                        std::vector<std::size_t>& row, std::size_t limit) {
  // One row of the edit distance table is kept and overwritten for each character of a. For "clk"
  // against "clock" it starts as 0 1 2 3 4 5 and its last cell ends as 2, for the two insertions.
  row.resize(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i + 1;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saves the previous row's cell before it is overwritten; it then serves as the diagonal of
      // the next column.
      const std::size_t above = row[j];
      row[j] = std::min({diagonal + (a[i] == b[j - 1] ? 0u : 1u), row[j - 1] + 1, above + 1});
      least = std::min(least, row[j]);
      diagonal = above;
    }
    if (least > limit) return least;
  }
  return row[b.size()];
}

// The length in front keeps neighbouring fields apart: without it "ab" then "c" would read the
// same as "a" then "bc".
void append_read(std::string& out, std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(text);
}

}  // namespace

std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row;
  // No row can exceed this limit, so the result is exact.
  return distance_of(scalars(a), scalars(b), row, SIZE_MAX);
}

Candidates::Candidates(const bindings::Index& index, lexer::Language language,
                       SuggestionMemo* memo)
    : index_(index), language_(language), memo_(memo) {
  const auto& all = index.declarations;
  keys_.resize(all.size());
  keyed_.assign(all.size(), false);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Only neighbouring bindings are joined, so a module whose bindings are not contiguous in the
    // index gets several runs.
    if (runs_.empty() || all[i].module_id != all[runs_.back().begin].module_id ||
        all[i].module_span != runs_.back().span)
      runs_.push_back({all[i].module_span, i, i});
    runs_.back().end = i + 1;
  }
  for (std::size_t i = 1; i < runs_.size(); ++i)
    ordered_ = ordered_ && runs_[i - 1].span.end <= runs_[i].span.start;
  scopes_.resize(runs_.size());
  if (memo_) {
    // Picks depend on how the language compares identifiers, so scopes from another language are
    // dropped rather than reused.
    if (memo_->language_ == language_) before_ = std::move(memo_->scopes_);
    memo_->scopes_.clear();
    memo_->language_ = language_;
  }
}

// Moves the scopes out, so no suggest may follow on this object. Runs for which no scope was made
// leave nothing in the memo.
void Candidates::keep() {
  if (!memo_) return;
  memo_->scopes_.clear();
  for (std::optional<SuggestionMemo::Scope>& scope : scopes_)
    if (scope) memo_->scopes_.push_back(std::move(*scope));
  memo_->language_ = language_;
}

const std::u32string& Candidates::key_of(std::size_t binding) {
  if (!keyed_[binding]) {
    keys_[binding] = scalars(unicode::to_lower(index_.declarations[binding].key));
    keyed_[binding] = true;
  }
  return keys_[binding];
}

// The returned reference stays good because scopes_ gets its size in the constructor and does not
// grow later.
SuggestionMemo::Scope& Candidates::scope(std::size_t r) {
  std::optional<SuggestionMemo::Scope>& made = scopes_[r];
  if (made) return *made;
  std::string reads;
  for (std::size_t i = runs_[r].begin; i < runs_[r].end; ++i) {
    const bindings::Binding& b = index_.declarations[i];
    append_read(reads, b.key);
    append_read(reads, b.name);
    append_read(reads, b.kind);
    // The flag tells a binding without a direction from one whose direction is empty.
    reads.push_back(b.direction ? '1' : '0');
    if (b.direction) append_read(reads, *b.direction);
  }
  // Scopes mostly keep their place in the index: that one is tried first.
  SuggestionMemo::Scope* then = nullptr;
  if (r < before_.size() && before_[r].reads == reads) {
    then = &before_[r];
  } else if (!before_.empty()) {
    // The hash table is built at the first miss and not updated when scopes are taken, so the text
    // is compared again at each hit.
    if (before_by_reads_.empty())
      for (std::size_t k = 0; k < before_.size(); ++k)
        before_by_reads_.emplace(std::hash<std::string>{}(before_[k].reads), k);
    const auto [first, last] = before_by_reads_.equal_range(std::hash<std::string>{}(reads));
    for (auto it = first; it != last && !then; ++it)
      if (before_[it->second].reads == reads) then = &before_[it->second];
  }
  if (then) {
    // Taken once: a second scope that reads the same starts afresh.
    made = std::move(*then);
    // A moved-from string has no guaranteed content. Cleared, it can't match again, since a run
    // holds at least one binding and its text is never empty.
    then->reads.clear();
    then->picks.clear();
  } else {
    made.emplace();
    made->reads = std::move(reads);
  }
  return *made;
}

void Candidates::pick(std::string_view name, bool assigned, const std::vector<std::size_t>& runs,
                      std::vector<std::size_t>& out) {
  const std::string key = lexer::identifier_key(name, language_);
  const std::u32string lowered = scalars(unicode::to_lower(key));
  // A third of the name's bytes, but at least 3: a name of 8 bytes allows 3 edits, one of 15
  // allows 5.
  const std::size_t limit = std::max<std::size_t>(3, name.size() / 3);
  found_.clear();
  for (const std::size_t r : runs) {
    for (std::size_t i = runs_[r].begin; i < runs_[r].end; ++i) {
      const bindings::Binding& b = index_.declarations[i];
      // An assigned name can't be corrected to something that is not assignable: constants, states
      // and inputs are left out.
      if (assigned) {
        if (b.kind == "constant" || b.kind == "state") continue;
        if (b.direction && (*b.direction == "in" || *b.direction == "input")) continue;
      }
      const std::u32string& other = key_of(i);
      const std::size_t gap = other.size() > lowered.size() ? other.size() - lowered.size()
                                                            : lowered.size() - other.size();
      if (gap > limit) continue;  // the distance is at least the difference in length
      const std::size_t d = distance_of(lowered, other, row_, limit);
      // Keys are compared as written, not lowered, so a binding that differs only in letter case
      // stays, at distance 0, and ranks first.
      if (d > limit || b.key == key) continue;
      found_.push_back({d, i});
    }
  }
  // Found in index order (the runs are in index order): the ranking's ties keep it.
  std::stable_sort(found_.begin(), found_.end(), [&](const Found& a, const Found& b) {
    if (a.d != b.d) return a.d < b.d;
    return index_.declarations[a.binding].name < index_.declarations[b.binding].name;
  });
  out.clear();
  std::vector<const std::string*> used;
  for (const Found& f : found_) {
    if (out.size() == kMostCorrections) break;
    const bindings::Binding& b = index_.declarations[f.binding];
    // Bindings with one key have the same distance, so name and then index order decide which of
    // them is kept.
    if (std::any_of(used.begin(), used.end(), [&](const std::string* k) { return *k == b.key; }))
      continue;
    used.push_back(&b.key);
    out.push_back(f.binding);
  }
}

Correction Candidates::correction(std::size_t binding, source::Span occurrence) const {
  const bindings::Binding& b = index_.declarations[binding];
  Correction c;
  // The two escaped bytes are a middle dot in UTF-8, giving "Use clk · in" for an input port, or
  // the kind where there is no direction.
  c.label = "Use " + b.name + " \xC2\xB7 " + (b.direction ? *b.direction : b.kind);
  c.edits.push_back({occurrence, identifiers::spelling(b.name, language_)});
  return c;
}

std::vector<Correction> Candidates::suggest(std::string_view name, source::Span occurrence,
                                            bool assigned) {
  // The runs whose module holds the occurrence.
  containing_.clear();
  const auto holds = [&](const Run& run) {
    return run.span.start <= occurrence.start && occurrence.end <= run.span.end;
  };
  if (ordered_) {
    // The binary search relies on ordered_: runs that do not overlap have ascending starts.
    auto after = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) {
      return r.span.start <= occurrence.start;
    });
    // Runs may share a module span (an index built from an odd outline); walk back over them.
    while (after != runs_.begin()) {
      --after;
      // Earlier ordered runs end no later than this one starts, so none of them can reach the
      // occurrence's end either.
      if (after->span.end < occurrence.end) break;
      if (holds(*after)) containing_.push_back(static_cast<std::size_t>(after - runs_.begin()));
    }
    // The walk went backwards; pick needs index order for its ties.
    std::reverse(containing_.begin(), containing_.end());
  } else {
    for (std::size_t r = 0; r < runs_.size(); ++r)
      if (holds(runs_[r])) containing_.push_back(r);
  }

  std::vector<Correction> out;
  // Stored places count from the start of one run, so an occurrence inside several runs is worked
  // out without the memo.
  if (memo_ && containing_.size() == 1) {
    const std::size_t r = containing_.front();
    SuggestionMemo::Scope& kept = scope(r);
    std::string key(name);
    // Assigned and read uses of a name filter differently, so each has its own entry.
    key.push_back(assigned ? '\1' : '\0');
    auto found = kept.picks.find(key);
    if (found == kept.picks.end()) {
      pick(name, assigned, containing_, picked_);
      // With a run starting at 40, binding 43 is stored as 3; if the run starts at 52 next time,
      // it is read back as 55. An empty list is stored too, which spares repeating a fruitless
      // search.
      std::vector<std::uint32_t> places;
      places.reserve(picked_.size());
      for (const std::size_t b : picked_)
        places.push_back(static_cast<std::uint32_t>(b - runs_[r].begin));
      found = kept.picks.emplace(std::move(key), std::move(places)).first;
    }
    out.reserve(found->second.size());
    for (const std::uint32_t place : found->second)
      out.push_back(correction(runs_[r].begin + place, occurrence));
    return out;
  }
  pick(name, assigned, containing_, picked_);
  out.reserve(picked_.size());
  for (const std::size_t b : picked_) out.push_back(correction(b, occurrence));
  return out;
}

}  // namespace hdl_engine::editor_assistance
