// The incremental lexer: rescans only the changed window and keeps token ids across revisions.
// The tokens on either side of the window are not copied: the new list points to the previous
// list's chunks, the ones after the window moved by the change in length.
#include "engine/lexer/lexer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lexer/scan.hpp"
#include "engine/text/common_ends.hpp"

namespace hdl_engine::lexer {

// Fills a token list in place; only the lexer makes lists.
class ListBuilder {
 public:
  explicit ListBuilder(std::shared_ptr<const std::string> text) { list_.text_ = std::move(text); }

  std::size_t runs() const { return list_.runs_.size(); }
  void add(const std::shared_ptr<const Chunk>& chunk, std::size_t first, std::size_t last,
           std::uint64_t shift) {
    if (first == last) return;
    std::vector<Run>& runs = list_.runs_;
    list_.size_ += last - first;
    runs.push_back(Run{chunk, first, last, shift, list_.size_});
  }
  void add(std::vector<Token> tokens) {
    if (tokens.empty()) return;
    const std::size_t n = tokens.size();
    add(std::make_shared<const Chunk>(std::move(tokens)), 0, n, 0);
  }

  // Joins or merges the runs near index at (where the edit's tokens went), so that no two
  // neighbours are together shorter than kMinRun. Elsewhere that held in the previous list.
  void settle(std::size_t at) {
    std::vector<Run>& runs = list_.runs_;
    std::size_t i = at >= 2 ? at - 2 : 0;
    while (i + 1 < runs.size() && i <= at + 2) {
      Run& a = runs[i];
      const Run& b = runs[i + 1];
      if (a.chunk == b.chunk && a.last == b.first && a.shift == b.shift) {
        a.last = b.last;
        a.end = b.end;
      } else if (a.size() + b.size() < kMinRun) {
        std::vector<Token> merged;
        list_.copy(a.begin(), b.end, merged);
        const std::size_t n = merged.size();
        a = Run{std::make_shared<const Chunk>(std::move(merged)), 0, n, 0, b.end};
      } else {
        ++i;
        continue;
      }
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }

  void origin(const std::shared_ptr<const std::string>& of, std::size_t prefix,
              std::size_t suffix) {
    list_.origin_ = {of, prefix, suffix};
  }

  TokenList finish() { return std::move(list_); }

 private:
  TokenList list_;
};

namespace {

bool continuation_byte(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u;
}

// The token just scanned at `pos` of the text at `base`, appended; its id is the caller's.
Token& scanned(std::vector<Token>& out, const Lexeme& lexeme, std::uint64_t pos, const char* base) {
  Token& t = out.emplace_back();
  t.span = {pos, lexeme.end};
  t.data = base + pos;
  t.kind = lexeme.kind;
  return t;
}

// A place in the previous list: a run and an index into its chunk. Moves forward only.
struct Cursor {
  std::size_t run = 0;
  std::size_t index = 0;
};

class Old {
 public:
  explicit Old(const TokenList& list) : runs_(list.runs()) {}

  bool done(const Cursor& c) const { return c.run >= runs_.size(); }
  std::uint64_t start(const Cursor& c) const {
    return runs_[c.run].chunk->tokens()[c.index].span.start + runs_[c.run].shift;
  }
  const Token& raw(const Cursor& c) const { return runs_[c.run].chunk->tokens()[c.index]; }
  std::uint64_t shift(const Cursor& c) const { return runs_[c.run].shift; }

  // The cursor at list index i.
  Cursor at(const TokenList& list, std::size_t i) const {
    if (i >= list.size()) return {runs_.size(), 0};
    const std::size_t r = list.run_of(i);
    return {r, runs_[r].first + (i - runs_[r].begin())};
  }
  // On to the first token that starts at or after the position.
  void seek(Cursor& c, std::uint64_t position) const {
    while (c.run < runs_.size()) {
      const Run& run = runs_[c.run];
      const std::vector<Token>& own = run.chunk->tokens();
      if (own[run.last - 1].span.start + run.shift < position) {
        if (++c.run < runs_.size()) c.index = runs_[c.run].first;
        continue;
      }
      const auto found = std::partition_point(
          own.begin() + static_cast<std::ptrdiff_t>(std::max(c.index, run.first)),
          own.begin() + static_cast<std::ptrdiff_t>(run.last),
          [&](const Token& t) { return t.span.start + run.shift < position; });
      c.index = static_cast<std::size_t>(found - own.begin());
      return;
    }
  }
  // The number of tokens whose end is at most the position.
  std::size_t ending_by(std::uint64_t position) const {
    const auto run = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) {
      return r.chunk->tokens()[r.last - 1].span.end + r.shift <= position;
    });
    if (run == runs_.end()) return runs_.empty() ? 0 : runs_.back().end;
    const std::vector<Token>& own = run->chunk->tokens();
    const auto found = std::partition_point(
        own.begin() + static_cast<std::ptrdiff_t>(run->first),
        own.begin() + static_cast<std::ptrdiff_t>(run->last),
        [&](const Token& t) { return t.span.end + run->shift <= position; });
    return run->begin() + static_cast<std::size_t>(found - own.begin()) - run->first;
  }

 private:
  const std::vector<Run>& runs_;
};

}  // namespace

Lexed incremental(std::shared_ptr<const std::string> text, const TokenList& previous,
                  Language language, std::uint64_t& next_id) {
  if (!text) text = std::make_shared<const std::string>();
  const std::string_view now = *text;
  const std::string_view before = previous.text();
  const char* base = now.data();

  ListBuilder builder(text);
  LexStats stats;

  if (previous.empty()) {
    std::vector<Token> out;
    scan_tokens(now, language, next_id, out);
    stats.scanned = stats.total = out.size();
    builder.add(std::move(out));
    return {builder.finish(), stats};
  }

  const std::uint64_t n = now.size();
  const std::uint64_t old_n = before.size();
  std::size_t prefix = text::common_prefix(now, before);

  const std::vector<Run>& runs = previous.runs();
  // Recorded for readers of both lists before any cut to character boundaries.
  const std::size_t shorter = std::min(now.size(), before.size());
  const std::size_t common_end = text::common_suffix(now, before, shorter - prefix);
  builder.origin(previous.shared_text(), prefix, common_end);
  if (prefix == n && n == old_n) {
    for (const Run& run : runs) builder.add(run.chunk, run.first, run.last, run.shift);
    stats.reused = stats.total = previous.size();
    return {builder.finish(), stats};
  }

  // The common prefix and suffix, cut back to character boundaries in both texts so that no
  // character is split between the unchanged and the changed part.
  const std::size_t raw_prefix = prefix;
  while (prefix > 0 && (continuation_byte(now, prefix) || continuation_byte(before, prefix)))
    --prefix;
  // The common end found above, longer only by the bytes the prefix lost.
  std::size_t suffix = common_end;
  if (suffix == shorter - raw_prefix)
    while (suffix < shorter - prefix &&
           now[now.size() - 1 - suffix] == before[before.size() - 1 - suffix])
      ++suffix;
  while (suffix > 0 && (continuation_byte(now, now.size() - suffix) ||
                        continuation_byte(before, before.size() - suffix)))
    --suffix;
  const std::uint64_t resume_from = n - suffix;           // where the new text's suffix starts
  const std::uint64_t old_suffix_start = old_n - suffix;  // and where the old one's does
  const std::uint64_t delta = n - old_n;                  // wrapping

  const Old old(previous);
  // Tokens ending inside the prefix are kept, except the last of them: its end may have
  // been decided by the first changed character.
  std::size_t keep = old.ending_by(prefix);
  if (keep > 0) --keep;
  // A VHDL apostrophe is an operator only because the character after the next one is not
  // an apostrophe; that character may be the first changed one, so it is read again.
  if (language == Language::vhdl && keep > 0) {
    const Token last = previous[keep - 1];
    if (last.kind == Kind::op && last.text() == "'") --keep;
  }

  for (const Run& run : runs) {
    if (run.begin() >= keep) break;
    builder.add(run.chunk, run.first, run.first + (std::min(run.end, keep) - run.begin()),
                run.shift);
  }
  stats.reused = keep;
  const std::size_t edited_at = builder.runs();

  std::uint64_t pos = keep > 0 ? previous[keep - 1].span.end : 0;
  // Both searches move forward only, as positions grow.
  Cursor resync = old.at(previous, keep);
  Cursor same = resync;
  std::vector<Token> fresh;
  bool resynced = false;
  while (pos < n) {
    if (pos >= resume_from && pos + old_n >= n) {
      // From here on the new text equals the old one from old_pos on, and the lexer keeps no
      // state between tokens: if an old token starts there, the rest are the old tokens.
      const std::uint64_t old_pos = pos + old_n - n;
      old.seek(resync, old_pos);
      if (!old.done(resync) && old.start(resync) == old_pos) {
        builder.add(std::move(fresh));
        const Run& first = runs[resync.run];
        builder.add(first.chunk, resync.index, first.last, first.shift + delta);
        stats.reused += first.last - resync.index;
        for (std::size_t r = resync.run + 1; r < runs.size(); ++r) {
          builder.add(runs[r].chunk, runs[r].first, runs[r].last, runs[r].shift + delta);
          stats.reused += runs[r].size();
        }
        resynced = true;
        break;
      }
    }

    const Lexeme lexeme = scan(now, pos, language);
    Token& t = scanned(fresh, lexeme, pos, base);

    // A token identical to an old one at the same place keeps its id. Old tokens from the
    // old suffix on are excluded: those are the ones the resync above may append, and an id
    // must not appear twice.
    old.seek(same, pos);
    bool kept = false;
    if (!old.done(same) && pos < old_suffix_start && old.start(same) == pos) {
      const Token& o = old.raw(same);
      const std::uint64_t length = lexeme.end - pos;
      kept = o.span.end + old.shift(same) == lexeme.end && o.kind == lexeme.kind &&
             before.substr(pos, length) == now.substr(pos, length);
      if (kept) t.id = o.id;
    }
    if (!kept) t.id = next_id++;
    ++stats.scanned;
    pos = lexeme.end;
  }
  if (!resynced) builder.add(std::move(fresh));
  builder.settle(edited_at);
  stats.total = stats.scanned + stats.reused;
  return {builder.finish(), stats};
}

Lexed incremental(std::shared_ptr<const std::string> text, const TokenList& previous,
                  std::span<const Replaced> input_changes, Language language,
                  std::uint64_t& next_id) {
  if (previous.empty() || input_changes.size() < 2)
    return incremental(std::move(text), previous, language, next_id);
  if (!text) text = std::make_shared<const std::string>();
  const std::string_view now = *text;
  const std::string_view before = previous.text();
  const char* base = now.data();
  const std::uint64_t n = now.size();
  const std::uint64_t old_n = before.size();

  ListBuilder builder(text);
  LexStats stats;
  {
    const std::size_t prefix = text::common_prefix(now, before);
    const std::size_t shorter = std::min(now.size(), before.size());
    builder.origin(previous.shared_text(), prefix,
                   text::common_suffix(now, before, shorter - prefix));
  }
  // Each change widened to whole characters in both texts, so that no character is split
  // between a changed and an unchanged part (an inserted continuation byte joins the lead byte
  // before it); changes that then touch become one.
  std::vector<Replaced> windows;
  windows.reserve(input_changes.size());
  {
    std::uint64_t shift = 0;     // new minus old before the change, wrapping
    std::uint64_t last_at = 0;   // where the last window starts in the new text
    for (Replaced change : input_changes) {
      std::uint64_t at = change.from + shift;
      while (change.from > 0 && (continuation_byte(before, change.from) || continuation_byte(now, at))) {
        --change.from;
        --at;
        ++change.length;
      }
      std::uint64_t end = at + change.length;
      while (change.to < old_n && (continuation_byte(before, change.to) || continuation_byte(now, end))) {
        ++change.to;
        ++end;
        ++change.length;
      }
      shift += change.length - (change.to - change.from);
      if (!windows.empty() && change.from <= windows.back().to) {
        // Joined: one window from the first one's start to this one's end, in both texts.
        Replaced& last = windows.back();
        last.to = change.to;
        last.length = end - last_at;
      } else {
        windows.push_back(change);
        last_at = at;
      }
    }
  }
  const std::span<const Replaced> changes = windows;

  const std::vector<Run>& runs = previous.runs();
  const Old old(previous);
  // The old tokens that the text up to a change leaves as they were: those ending by its
  // start, but the last of them (the changed character may have decided its end) and, in
  // VHDL, an apostrophe before that (read again for the character after the next one).
  const auto kept_before = [&](std::uint64_t from) {
    std::size_t keep = old.ending_by(from);
    if (keep > 0) --keep;
    if (language == Language::vhdl && keep > 0) {
      const Token last = previous[keep - 1];
      if (last.kind == Kind::op && last.text() == "'") --keep;
    }
    return keep;
  };
  // Old tokens [first, last), moved by delta (wrapping).
  const auto take_over = [&](std::size_t first, std::size_t last, std::uint64_t delta) {
    if (first >= last) return;
    for (std::size_t r = previous.run_of(first); r < runs.size() && runs[r].begin() < last; ++r) {
      const Run& run = runs[r];
      const std::size_t from = std::max(first, run.begin());
      const std::size_t to = std::min(last, run.end);
      builder.add(run.chunk, run.first + (from - run.begin()), run.first + (to - run.begin()),
                  run.shift + delta);
    }
    stats.reused += last - first;
  };
  const auto growth = [](const Replaced& change) { return change.length - (change.to - change.from); };

  // Taken over: old tokens from `synced` on, moved by `delta`, up to the next change's window.
  std::size_t synced = 0;
  std::uint64_t delta = 0;
  std::size_t next = 0;
  Cursor resync{0, runs.empty() ? 0 : runs.front().first};
  // Runs are left as they fall, however short: such a list is read once and let go, and
  // joining the short ones would copy most tokens when changes lie close together.
  std::vector<Token> fresh;
  bool done = false;
  while (!done) {
    if (next == changes.size()) {
      take_over(synced, previous.size(), delta);
      break;
    }
    const std::size_t keep = std::max(synced, kept_before(changes[next].from));
    take_over(synced, keep, delta);
    std::uint64_t pos =
        (keep < previous.size() ? previous[keep].span.start : old_n) + delta;
    // The window: this change and those it runs into. Past its end, an old token starting at
    // the same place in the old text begins the next stretch taken over.
    std::uint64_t after = delta + growth(changes[next]);
    std::uint64_t window_end = changes[next].to + after;
    old.seek(resync, keep < previous.size() ? previous[keep].span.start : old_n);
    for (;;) {
      if (pos >= window_end) {
        const std::uint64_t old_pos = pos - after;
        const bool last = next + 1 == changes.size();
        // Tokens taken over must end before the next change's window begins.
        const std::size_t bound = last ? previous.size() : kept_before(changes[next + 1].from);
        old.seek(resync, old_pos);
        if (!old.done(resync) && old.start(resync) == old_pos) {
          const std::size_t index = runs[resync.run].begin() + (resync.index - runs[resync.run].first);
          if (index <= bound) {
            builder.add(std::move(fresh));
            fresh.clear();
            synced = index;
            delta = after;
            ++next;
            break;
          }
        }
        // Not back in step before the next change: its window joins this one.
        if (!last && old_pos >= changes[next + 1].from) {
          ++next;
          after += growth(changes[next]);
          window_end = changes[next].to + after;
          continue;
        }
      }
      if (pos >= n) {
        builder.add(std::move(fresh));
        done = true;
        break;
      }
      const Lexeme lexeme = scan(now, pos, language);
      scanned(fresh, lexeme, pos, base).id = next_id++;
      ++stats.scanned;
      pos = lexeme.end;
    }
  }
  stats.total = stats.scanned + stats.reused;
  return {builder.finish(), stats};
}

TokenList list_of(std::shared_ptr<const std::string> text, std::vector<Token> tokens) {
  if (!text) text = std::make_shared<const std::string>();
  for (Token& token : tokens) token.data = text->data() + token.span.start;
  ListBuilder builder(std::move(text));
  builder.add(std::move(tokens));
  return builder.finish();
}

TokenList lex(std::shared_ptr<const std::string> text, Language language) {
  std::uint64_t next_id = 1;
  return incremental(std::move(text), TokenList(), language, next_id).tokens;
}

TokenList lex(std::string text, Language language) {
  return lex(std::make_shared<const std::string>(std::move(text)), language);
}

std::vector<Token> significant_tokens(std::span<const Token> tokens) {
  std::vector<Token> out;
  for (const Token& token : tokens)
    if (significant(token)) out.push_back(token);
  return out;
}

std::vector<Token> significant_tokens(const TokenList& tokens) {
  // Run by run, from each chunk's own significant tokens (made once per chunk and shared with
  // the lists of other revisions): only those are read, moved into this list's text.
  struct Part {
    const Run* run;
    std::vector<Token>::const_iterator first, last;
  };
  std::vector<Part> parts;
  parts.reserve(tokens.runs().size());
  std::size_t count = 0;
  for (const Run& run : tokens.runs()) {
    if (run.size() == 0) continue;
    const std::vector<Token>& all = run.chunk->tokens();
    const std::vector<Token>& kept = run.chunk->significant().tokens;
    const auto starts_before = [](const Token& token, std::uint64_t at) {
      return token.span.start < at;
    };
    const auto first =
        std::lower_bound(kept.begin(), kept.end(), all[run.first].span.start, starts_before);
    const auto last = std::lower_bound(first, kept.end(), all[run.last - 1].span.end, starts_before);
    parts.push_back({&run, first, last});
    count += static_cast<std::size_t>(last - first);
  }
  std::vector<Token> out;
  out.reserve(count);
  const char* base = tokens.base();
  for (const Part& part : parts)
    for (auto it = part.first; it != part.last; ++it) {
      Token& token = out.emplace_back(*it);
      token.span.start += part.run->shift;
      token.span.end += part.run->shift;
      token.data = base + token.span.start;
    }
  return out;
}

namespace {

// Each run's significant tokens that start in [start, end), read from the chunks' own lists:
// `visit(run, kept, first, last)` with the range [first, last) of the chunk's list `kept`.
template <class Visit>
void significant_pieces(const TokenList& tokens, std::uint64_t start, std::uint64_t end,
                        Visit&& visit) {
  const auto starts_before = [](const Token& token, std::uint64_t at) {
    return token.span.start < at;
  };
  for (const Run& run : tokens.runs()) {
    if (run.size() == 0) continue;
    const std::vector<Token>& all = run.chunk->tokens();
    if (all[run.last - 1].span.start + run.shift < start) continue;
    if (all[run.first].span.start + run.shift >= end) break;
    // The run's own significant tokens, then those from `start` on, in this list's offsets.
    const std::vector<Token>& kept = run.chunk->significant().tokens;
    auto first =
        std::lower_bound(kept.begin(), kept.end(), all[run.first].span.start, starts_before);
    auto last = std::lower_bound(first, kept.end(), all[run.last - 1].span.end, starts_before);
    first = std::partition_point(first, last, [&](const Token& token) {
      return token.span.start + run.shift < start;
    });
    last = std::partition_point(first, last, [&](const Token& token) {
      return token.span.start + run.shift < end;
    });
    if (first != last) visit(run, kept, first, last);
  }
}

}  // namespace

std::vector<Token> significant_starting_in(const TokenList& tokens, std::uint64_t start,
                                           std::uint64_t end) {
  std::vector<Token> out;
  const char* base = tokens.base();
  significant_pieces(tokens, start, end, [&](const Run& run, const std::vector<Token>&, auto first,
                                             auto last) {
    for (auto it = first; it != last; ++it) {
      Token& token = out.emplace_back(*it);
      token.span.start += run.shift;
      token.span.end += run.shift;
      token.data = base + token.span.start;
    }
  });
  return out;
}

SignificantRange::SignificantRange(const TokenList& tokens, std::uint64_t start,
                                   std::uint64_t end)
    : base_(tokens.base()) {
  significant_pieces(tokens, start, end, [&](const Run& run, const std::vector<Token>& kept,
                                             auto first, auto last) {
    const auto at = [&](auto it) { return static_cast<std::size_t>(it - kept.begin()); };
    pieces_.push_back({&run, at(first), at(last), size_});
    size_ += at(last) - at(first);
  });
}

Token SignificantRange::read(std::size_t i) {
  while (pieces_[piece_].begin > i) --piece_;
  while (i - pieces_[piece_].begin >= pieces_[piece_].last - pieces_[piece_].first) ++piece_;
  const Piece& piece = pieces_[piece_];
  Token token = piece.run->chunk->significant().tokens[piece.first + (i - piece.begin)];
  token.span.start += piece.run->shift;
  token.span.end += piece.run->shift;
  token.data = base_ + token.span.start;
  return token;
}

const Token& SignificantRange::fill(std::size_t i) {
  if (filled_.empty()) {
    offset_ = i;
    // Room for every token from here on, so that tokens handed out never move.
    filled_.reserve(size_ - i);
  } else if (i < offset_) {
    std::vector<Token> from;
    from.reserve(size_ - i);
    for (std::size_t k = i; k < offset_; ++k) from.push_back(read(k));
    from.insert(from.end(), filled_.begin(), filled_.end());
    filled_ = std::move(from);
    offset_ = i;
  }
  while (offset_ + filled_.size() <= i) filled_.push_back(read(offset_ + filled_.size()));
  return filled_[i - offset_];
}

std::span<const Token> SignificantRange::span(std::size_t first, std::size_t count) {
  if (count == 0) return {};
  (*this)[first];
  (*this)[first + count - 1];
  return std::span<const Token>(filled_.data() + (first - offset_), count);
}

namespace {

// Whether the token may read as one of the words, whose letters are ASCII lower case: the same
// text with ASCII letters in any case, or a word beyond ASCII (only folding could tell).
bool may_read_as(std::string_view text, Kind kind, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (text.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
      const char c = text[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == word[i];
    }
    if (same) return true;
  }
  if (kind != Kind::word) return false;
  // Eight bytes at a time: most words are shorter.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + i, 8);
    if (bytes & 0x8080808080808080ull) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  return false;
}

}  // namespace

std::vector<std::size_t> SignificantRange::type_words() const {
  std::vector<std::size_t> out;
  for (const Piece& piece : pieces_) {
    const Run& run = *piece.run;
    const std::vector<Token>& kept = run.chunk->significant().tokens;
    // The chunk's own text pointers may be gone: texts are read in this list's text.
    const auto found = [&](std::size_t k) {
      const Token& token = kept[k];
      const std::string_view text(base_ + token.span.start + run.shift,
                                  static_cast<std::size_t>(token.span.end - token.span.start));
      return may_read_as(text, token.kind, {"type", "subtype", "typedef"});
    };
    // A list holding the whole chunk reads all of it once, for every later list sharing it.
    if (!run.chunk->type_words() && run.first == 0 && run.last == run.chunk->tokens().size()) {
      std::vector<std::uint32_t> words;
      for (std::size_t k = 0; k < kept.size(); ++k)
        if (found(k)) words.push_back(static_cast<std::uint32_t>(k));
      run.chunk->know_type_words(std::move(words));
    }
    if (const std::vector<std::uint32_t>* words = run.chunk->type_words()) {
      for (auto it = std::lower_bound(words->begin(), words->end(), piece.first);
           it != words->end() && *it < piece.last; ++it)
        out.push_back(piece.begin + (*it - piece.first));
      continue;
    }
    for (std::size_t k = piece.first; k < piece.last; ++k)
      if (found(k)) out.push_back(piece.begin + (k - piece.first));
  }
  return out;
}

SignificantView::SignificantView(const TokenList& tokens) : base_(tokens.base()) {
  pieces_.reserve(tokens.runs().size());
  significant_pieces(tokens, 0, UINT64_MAX, [&](const Run& run, const std::vector<Token>& kept,
                                                auto first, auto last) {
    const auto at = [&](auto it) { return static_cast<std::size_t>(it - kept.begin()); };
    pieces_.push_back({&run, at(first), at(last), size_});
    size_ += at(last) - at(first);
  });
}

std::size_t SignificantView::piece_of(std::size_t i) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), i,
                                      [](std::size_t at, const Piece& piece) {
                                        return at < piece.begin;
                                      });
  return static_cast<std::size_t>(after - pieces_.begin()) - 1;
}

Token SignificantView::operator[](std::size_t i) const {
  const Piece& piece = pieces_[piece_of(i)];
  Token token = piece.run->chunk->significant().tokens[piece.first + (i - piece.begin)];
  token.span.start += piece.run->shift;
  token.span.end += piece.run->shift;
  token.data = base_ + token.span.start;
  return token;
}

std::size_t SignificantView::first_from(std::uint64_t position) const {
  // The first piece whose last token starts at or after the position holds the token.
  const auto ends_before = [](const Piece& piece, std::uint64_t at) {
    return piece.run->chunk->significant().tokens[piece.last - 1].span.start + piece.run->shift <
           at;
  };
  const auto found = std::lower_bound(pieces_.begin(), pieces_.end(), position, ends_before);
  if (found == pieces_.end()) return size_;
  const std::vector<Token>& kept = found->run->chunk->significant().tokens;
  const auto first = kept.begin() + static_cast<std::ptrdiff_t>(found->first);
  const auto token = std::partition_point(
      first, kept.begin() + static_cast<std::ptrdiff_t>(found->last),
      [&](const Token& t) { return t.span.start + found->run->shift < position; });
  return found->begin + static_cast<std::size_t>(token - first);
}

bool same_tokens(const SignificantView& a, const SignificantView& b) {
  if (a.size_ != b.size_) return false;
  std::size_t pa = 0, pb = 0;
  for (std::size_t i = 0; i < a.size_;) {
    const SignificantView::Piece& x = a.pieces_[pa];
    const SignificantView::Piece& y = b.pieces_[pb];
    const std::size_t kx = x.first + (i - x.begin);
    const std::size_t ky = y.first + (i - y.begin);
    const std::size_t count = std::min(x.last - kx, y.last - ky);
    if (x.run->chunk != y.run->chunk || kx != ky) {
      const std::vector<Token>& xs = x.run->chunk->significant().tokens;
      const std::vector<Token>& ys = y.run->chunk->significant().tokens;
      for (std::size_t k = 0; k < count; ++k) {
        const Token& s = xs[kx + k];
        const Token& t = ys[ky + k];
        if (s.kind != t.kind || s.span.end - s.span.start != t.span.end - t.span.start ||
            std::memcmp(a.base_ + (s.span.start + x.run->shift),
                        b.base_ + (t.span.start + y.run->shift),
                        static_cast<std::size_t>(s.span.end - s.span.start)) != 0)
          return false;
      }
    }
    i += count;
    if (i == x.begin + (x.last - x.first)) ++pa;
    if (i == y.begin + (y.last - y.first)) ++pb;
  }
  return true;
}

std::vector<Token> tokens_within(const TokenList& tokens, source::Span span) {
  std::vector<Token> out;
  // The tokens tile the text: those inside the span stand together from its start on.
  for (std::size_t i = tokens.first_from(span.start); i < tokens.size(); ++i) {
    const Token token = tokens[i];
    if (token.span.end > span.end) break;
    if (significant(token)) out.push_back(token);
  }
  return out;
}

bool same_tokens(std::span<const Token> a, std::span<const Token> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text() != b[i].text()) return false;
  return true;
}

bool same_tokens(std::span<const Token> a, const TokenList& list) {
  const auto starts_before = [](const Token& token, std::uint64_t at) {
    return token.span.start < at;
  };
  const char* base = list.base();
  std::size_t i = 0;
  for (const Run& run : list.runs()) {
    if (run.size() == 0) continue;
    const std::vector<Token>& all = run.chunk->tokens();
    const std::vector<Token>& kept = run.chunk->significant().tokens;
    const auto first =
        std::lower_bound(kept.begin(), kept.end(), all[run.first].span.start, starts_before);
    const auto last = std::lower_bound(first, kept.end(), all[run.last - 1].span.end, starts_before);
    if (static_cast<std::size_t>(last - first) > a.size() - i) return false;
    for (auto it = first; it != last; ++it, ++i) {
      const std::string_view text(base + (it->span.start + run.shift), it->span.end - it->span.start);
      if (a[i].kind != it->kind || a[i].text() != text) return false;
    }
  }
  return i == a.size();
}

}  // namespace hdl_engine::lexer
