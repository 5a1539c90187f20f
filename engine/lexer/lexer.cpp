// The incremental lexer: rescans only the changed window and keeps token ids across revisions.
#include "engine/lexer/lexer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/lexer/scan.hpp"
#include "engine/text/common_ends.hpp"

namespace hdl_engine::lexer {

// Fills a token list in place; only the lexer makes lists.
class ListBuilder {
 public:
  explicit ListBuilder(std::shared_ptr<const std::string> text) { list_.text_ = std::move(text); }
  std::vector<Token>& tokens() { return list_.tokens_; }
  TokenList finish() { return std::move(list_); }

 private:
  TokenList list_;
};

namespace {

bool continuation_byte(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u;
}


// Appends tokens of the previous list moved by `delta` bytes (wrapping: a negative shift is
// its two's complement) into the new text at `text`, keeping ids, kinds and lengths. Copied
// whole and then fixed, which is cheaper than one push per token.
void append_moved(std::vector<Token>& out, std::vector<Token>::const_iterator first,
                  std::vector<Token>::const_iterator last, const char* text,
                  std::uint64_t delta) {
  const std::size_t from = out.size();
  out.insert(out.end(), first, last);
  for (auto it = out.begin() + static_cast<std::ptrdiff_t>(from); it != out.end(); ++it) {
    it->span.start += delta;
    it->span.end += delta;
    it->data = text + it->span.start;
  }
}

bool starts_before(const Token& token, std::uint64_t position) {
  return token.span.start < position;
}

}  // namespace

Lexed incremental(std::shared_ptr<const std::string> text, const TokenList& previous,
                  Language language, std::uint64_t& next_id) {
  if (!text) text = std::make_shared<const std::string>();
  const std::string_view now = *text;
  const std::string_view before = previous.text();
  const std::vector<Token>& old = previous.tokens();
  const char* base = now.data();

  ListBuilder builder(text);
  std::vector<Token>& out = builder.tokens();
  LexStats stats;

  if (old.empty()) {
    scan_tokens(now, language, next_id, out);
    stats.scanned = stats.total = out.size();
    return {builder.finish(), stats};
  }

  if (now == before) {
    append_moved(out, old.begin(), old.end(), base, 0);
    stats.reused = stats.total = out.size();
    return {builder.finish(), stats};
  }

  const std::uint64_t n = now.size();
  const std::uint64_t old_n = before.size();

  // The common prefix and suffix, cut back to character boundaries in both texts so that no
  // character is split between the unchanged and the changed part.
  std::size_t prefix = text::common_prefix(now, before);
  while (prefix > 0 && (continuation_byte(now, prefix) || continuation_byte(before, prefix)))
    --prefix;
  std::size_t suffix = text::common_suffix(now, before, std::min(now.size(), before.size()) - prefix);
  while (suffix > 0 && (continuation_byte(now, now.size() - suffix) ||
                        continuation_byte(before, before.size() - suffix)))
    --suffix;
  const std::uint64_t resume_from = n - suffix;           // where the new text's suffix starts
  const std::uint64_t old_suffix_start = old_n - suffix;  // and where the old one's does

  // Tokens ending inside the prefix are copied, except the last of them: its end may have
  // been decided by the first changed character.
  const auto ends_in_prefix = std::partition_point(
      old.begin(), old.end(), [&](const Token& t) { return t.span.end <= prefix; });
  std::size_t keep = static_cast<std::size_t>(ends_in_prefix - old.begin());
  if (keep > 0) --keep;
  // A VHDL apostrophe is an operator only because the character after the next one is not
  // an apostrophe; that character may be the first changed one, so it is read again.
  if (language == Language::vhdl && keep > 0 && old[keep - 1].kind == Kind::op &&
      old[keep - 1].text() == "'")
    --keep;

  out.reserve(old.size() + 16);
  append_moved(out, old.begin(), old.begin() + static_cast<std::ptrdiff_t>(keep), base, 0);
  stats.reused = keep;

  std::uint64_t pos = keep > 0 ? old[keep - 1].span.end : 0;
  // Both searches move forward only, as positions grow.
  auto resync_from = old.begin() + static_cast<std::ptrdiff_t>(keep);
  auto same_start_from = resync_from;
  while (pos < n) {
    if (pos >= resume_from && pos + old_n >= n) {
      // From here on the new text equals the old one from old_pos on, and the lexer keeps no
      // state between tokens: if an old token starts there, the rest are the old tokens.
      const std::uint64_t old_pos = pos + old_n - n;
      resync_from = std::partition_point(resync_from, old.end(),
                                         [&](const Token& t) { return starts_before(t, old_pos); });
      if (resync_from != old.end() && resync_from->span.start == old_pos) {
        append_moved(out, resync_from, old.end(), base, n - old_n);
        stats.reused += static_cast<std::uint64_t>(old.end() - resync_from);
        break;
      }
    }

    const Lexeme lexeme = scan(now, pos, language);
    Token& t = out.emplace_back();
    t.span = {pos, lexeme.end};
    t.data = base + pos;
    t.kind = lexeme.kind;

    // A token identical to an old one at the same place keeps its id. Old tokens from the
    // old suffix on are excluded: those are the ones the resync above may append, and an id
    // must not appear twice.
    same_start_from = std::partition_point(same_start_from, old.end(),
                                           [&](const Token& o) { return starts_before(o, pos); });
    const bool same = same_start_from != old.end() && same_start_from->span.start == pos &&
                      pos < old_suffix_start && same_start_from->span.end == lexeme.end &&
                      same_start_from->kind == lexeme.kind && same_start_from->text() == t.text();
    t.id = same ? same_start_from->id : next_id++;
    ++stats.scanned;
    pos = lexeme.end;
  }
  stats.total = stats.scanned + stats.reused;
  return {builder.finish(), stats};
}

TokenList lex(std::shared_ptr<const std::string> text, Language language) {
  std::uint64_t next_id = 1;
  return incremental(std::move(text), TokenList(), language, next_id).tokens;
}

TokenList lex(std::string text, Language language) {
  return lex(std::make_shared<const std::string>(std::move(text)), language);
}

}  // namespace hdl_engine::lexer
