// The parser's state and its cursor functions: token tests, searches, spans and source slices.
#include "engine/syntax/parser.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/lexer/scan.hpp"
#include "engine/syntax/cut.hpp"

namespace hdl_engine::syntax {

namespace {

// Bit 7 of each byte set where the byte is an ASCII capital or not ASCII. Seven-bit sums do
// not carry into the next byte.
constexpr std::uint64_t kHigh = 0x8080808080808080u;
inline std::uint64_t unfolded_bytes(std::uint64_t v) {
  const std::uint64_t low = v & ~kHigh;
  const std::uint64_t from_a = low + 0x3f3f3f3f3f3f3f3fu;   // >= 'A'
  const std::uint64_t past_z = low + 0x2525252525252525u;   // > 'Z'
  return ((from_a & ~past_z) | v) & kHigh;
}

struct Folding {
  bool plain = true;  // its own key: no capital, nothing beyond ASCII
  bool ascii = true;
};

// Eight bytes at a time. A last part with fewer than eight bytes of the text from its start
// on (or a word outside the text) is read byte by byte: nothing past the text is read.
static_assert(std::endian::native == std::endian::little);
Folding folding(std::string_view word, std::string_view text) {
  const auto at = reinterpret_cast<std::uintptr_t>(word.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::size_t room =
      at >= begin && at - begin <= text.size() ? text.size() - (at - begin) : 0;
  const std::size_t n = word.size();
  std::uint64_t unfolded = 0;
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, word.data() + i, 8);
    unfolded |= unfolded_bytes(v);
    high |= v & kHigh;
  }
  if (i < n) {
    std::uint64_t v = 0;
    if (room >= i + 8) {
      std::memcpy(&v, word.data() + i, 8);
      // Little-endian: the part's bytes are the low ones.
      v &= ~std::uint64_t{0} >> (8 * (8 - (n - i)));
    } else {
      for (std::size_t k = i; k < n; ++k)
        v |= std::uint64_t{static_cast<unsigned char>(word[k])} << (8 * (k - i));
    }
    unfolded |= unfolded_bytes(v);
    high |= v & kHigh;
  }
  return {unfolded == 0, high == 0};
}

}  // namespace

std::string_view Parser::directive_word(std::size_t i) const {
  if (i >= count() || tokens[i].kind != lexer::Kind::directive) return {};
  const source::Span span = tokens[i].span;
  return text.substr(span.start, span.end - span.start);
}

std::optional<std::pair<std::size_t, std::size_t>> Parser::include_guard(
    const std::vector<source::Span>& pending) const {
  // `ifndef NAME `define NAME ... `endif around the whole text: the text is read once, whole.
  const std::size_t n = count();
  if (language != lexer::Language::sv || pending.size() < 2 || n < 5) return std::nullopt;
  if (directive_word(0) != "`ifndef" || pending.front() != tokens[0].span ||
      directive_word(2) != "`define" || tokens[1].kind != lexer::Kind::word ||
      tokens[3].kind != lexer::Kind::word || tokens[1].text() != tokens[3].text() ||
      directive_word(n - 1) != "`endif" || pending.back() != tokens[n - 1].span)
    return std::nullopt;
  // The `endif closes the `ifndef: the nesting returns to nothing there first, and no `else
  // or `elsif belongs to the guard.
  std::size_t depth = 0;
  for (std::size_t p = 0; p < pending.size(); ++p) {
    const std::string_view word =
        text.substr(pending[p].start, pending[p].end - pending[p].start);
    if (word == "`ifdef" || word == "`ifndef") {
      ++depth;
    } else if (word == "`endif") {
      if (--depth == 0) {
        if (p + 1 != pending.size()) return std::nullopt;
        return std::make_pair(std::size_t{0}, p);
      }
    } else if ((word == "`else" || word == "`elsif") && depth == 1) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool Parser::directives_only() const {
  if (language != lexer::Language::sv) return false;
  // Every token stands on the line of a directive of these words (a definition's line with
  // its continuations): a macro used alone at the top may expand to a unit.
  std::uint64_t covered = 0;
  for (std::size_t i = 0; i < count(); ++i) {
    const source::Span span = tokens[i].span;
    if (span.start < covered) continue;
    const std::string_view word = directive_word(i);
    bool known = false;
    for (std::string_view w : {"`define", "`undef", "`undefineall", "`ifdef", "`ifndef",
                               "`elsif", "`else", "`endif", "`include", "`timescale",
                               "`default_nettype", "`resetall", "`celldefine", "`endcelldefine",
                               "`unconnected_drive", "`nounconnected_drive", "`line"})
      known = known || word == w;
    if (!known) return false;
    covered = lexer::directive_line_end(text, span.end);
  }
  // Comments alone are no header.
  return count() > 0;
}

Parser::Parser(const lexer::TokenList& all_tokens, lexer::Language source_language,
               const RegionCache* previous, ParseRoom room)
    : tokens(all_tokens, std::move(room.tokens)), text(all_tokens.text()),
      language(source_language) {
  // The lexical diagnostics: the chunks' flagged tokens inside the runs, moved as the runs.
  // Directives that leave the reading partial are held back until the include guard is known.
  std::vector<source::Span> pending;
  std::uint64_t definition_end = 0;  // the end of the last macro definition's body
  for (const SignificantRun& stretch : tokens.runs()) {
    const std::vector<std::size_t>& flagged = stretch.chunk->significant().flagged;
    for (auto f = std::lower_bound(flagged.begin(), flagged.end(), stretch.first);
         f != flagged.end() && *f < stretch.last; ++f) [[unlikely]] {
      const lexer::Token& token = stretch.chunk->significant().tokens[*f];
      const source::Span span{token.span.start + stretch.shift, token.span.end + stretch.shift};
      if (token.kind == lexer::Kind::directive) {
        // Only a directive that needs preprocessing leaves the reading partial. The chunk's
        // token is read in this text: the text its pointer was made for may be gone.
        lexer::Token here = token;
        here.span = span;
        here.data = text.data() + span.start;
        if (!here.requires_binding_expansion(language)) continue;
        if (language == lexer::Language::sv) {
          // A definition changes nothing where it stands, nor do the macros its body uses:
          // they are expanded where the macro is used.
          if (span.start < definition_end) continue;
          const std::string_view word = here.text();
          if (word == "`define") {
            definition_end = lexer::directive_line_end(text, span.end);
            continue;
          }
          if (word == "`undef" || word == "`undefineall") continue;
        }
        pending.push_back(span);
      } else
        diagnostics.push_back(model::diagnostic(model::codes::lex_incomplete,
                                                model::texts::lex_incomplete, span));
    }
  }
  const std::optional<std::pair<std::size_t, std::size_t>> guard = include_guard(pending);
  for (std::size_t p = 0; p < pending.size(); ++p) {
    if (guard && (p == guard->first || p == guard->second)) continue;
    diagnostics.push_back(model::warning(model::codes::preprocess_pending,
                                         model::texts::preprocess_pending, pending[p]));
  }

  // The previous parse's tokens from the start on while they are these: the same id, kind
  // and place, and the text the same bytes up to their end. Where both took them from the
  // same chunk tokens at the same place they are, and only the text is checked.
  if (previous != nullptr && !previous->tokens.empty()) {
    compared_ = true;
    if (all_tokens.lexed_against(previous->list.shared_text())) {
      same_start_ = all_tokens.origin().prefix;
      same_end_ = all_tokens.origin().suffix;
    } else {
      same_start_ = common_prefix(text, previous->text);
    }
    const SignificantTokens& old = previous->tokens;
    const std::size_t n = std::min(tokens.size(), old.size());
    std::size_t i = 0;
    while (i < n) {
      const std::size_t shared =
          std::min(shared_ahead(tokens.runs(), i, old.runs(), i, 0), n - i);
      if (shared > 0) {
        if (tokens[i + shared - 1].span.end <= same_start_) {
          i += shared;
          continue;
        }
        // Ends grow with starts: the first token past same_start_ starts at or after the
        // start of the first one that ends past it.
        std::size_t low = i;
        std::size_t high = i + shared - 1;  // ends past same_start_
        while (low < high) {
          const std::size_t middle = low + (high - low) / 2;
          if (tokens[middle].span.end <= same_start_)
            low = middle + 1;
          else
            high = middle;
        }
        i = low;
        break;
      }
      const lexer::Token& token = tokens[i];
      const lexer::Token& was = old[i];
      if (token.id != was.id || token.span != was.span || token.kind != was.kind ||
          token.span.end > same_start_)
        break;
      ++i;
    }
    front_ = i;
  }
  if (language == lexer::Language::vhdl && !tokens.empty()) {
    if (room.keys && room.key_capacity >= tokens.size()) {
      keys_ = std::move(room.keys);
      key_capacity_ = room.key_capacity;
    } else {
      keys_.reset(std::allocator<std::string_view>().allocate(tokens.size()));
      key_capacity_ = tokens.size();
    }
    key_blocks_.assign((tokens.size() >> kKeyBlockBits) + 1, 0);
  }
}

void Parser::release_keys(ParseRoom& room) {
  room.keys = std::move(keys_);
  room.key_capacity = room.keys ? key_capacity_ : 0;
  key_capacity_ = 0;
  key_blocks_.clear();
}

void ParseRoom::Free::operator()(std::string_view* keys) const {
  // The size is not needed to give the storage back.
  ::operator delete(static_cast<void*>(keys));
}

void Parser::fill_keys(std::size_t block) const {
  key_blocks_[block] = 1;
  const std::size_t first = block << kKeyBlockBits;
  const std::size_t end = std::min(tokens.size(), first + (std::size_t{1} << kKeyBlockBits));
  for (std::size_t i = first; i < end; ++i) {
    const lexer::Token& token = tokens[i];
    const std::string_view own = token.text();
    // Words that fold to themselves are viewed in the text, the others in folded_.
    Folding fold;
    if (token.kind == lexer::Kind::word && own.front() != '\\') fold = folding(own, text);
    if (fold.plain) {
      keys_[i] = own;
      continue;
    }
    std::string& folded = folded_.emplace_back();
    if (fold.ascii) {
      folded.reserve(own.size());
      for (const char c : own)
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    } else {
      folded = token.key(language);
    }
    keys_[i] = folded;
  }
}

bool Parser::own_key(std::string_view what) {
  if (what.empty() || what.front() == '\\') return false;
  for (const char c : what)
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

namespace {

// What a search over [from, to) depends on when it found nothing: the tokens up to its bound,
// and the bound itself (the list's end when the list ended first).
std::size_t searched(std::size_t to, std::size_t count) { return std::min(to, count); }

}  // namespace

Found Parser::find(std::size_t from, std::size_t to, std::string_view what) const {
  if (from >= to) return {false, from};
  const std::size_t bound = std::min(to, count());
  // A search of a few tokens compares them directly: the keys of their block would cost more.
  constexpr std::size_t kShortSearch = 8;
  if (language == lexer::Language::vhdl && bound - std::min(from, bound) > kShortSearch &&
      own_key(what)) {
    // A block of keys at a time, each made once.
    for (std::size_t i = from; i < bound;) {
      const std::size_t block = i >> kKeyBlockBits;
      if (key_blocks_[block] == 0) fill_keys(block);
      const std::size_t block_end = std::min(bound, (block + 1) << kKeyBlockBits);
      for (; i < block_end; ++i)
        if (lexer::same_text(keys_[i], what)) {
          touch(i);
          return {true, i};
        }
    }
    touch(searched(to, count()));
    return {false, to};
  }
  for (std::size_t i = from; i < bound; ++i)
    if (tokens[i].is(what, language)) {
      touch(i);
      return {true, i};
    }
  touch(searched(to, count()));
  return {false, to};
}

Found Parser::paired(std::size_t from, std::size_t to, std::string_view opening,
                     std::string_view closing) const {
  const std::size_t bound = std::min(to, count());
  std::int64_t open = 0;
  for (std::size_t i = from; i < bound; ++i) {
    const lexer::Token& token = tokens[i];
    if (token.is(opening, language)) {
      ++open;
    } else if (token.is(closing, language)) {
      if (open == 1) {
        touch(i);
        return {true, i};
      }
      --open;
    }
  }
  if (from < to) touch(searched(to, count()));
  return {false, to};
}

source::Span Parser::span(std::size_t from, std::size_t to) const {
  const std::size_t last = std::min(to, count());
  if (from >= last) {
    touch(from);
    const std::uint64_t at_start =
        from < count() ? tokens[from].span.start : static_cast<std::uint64_t>(text.size());
    return {at_start, at_start};
  }
  // The last token it reads, or the list's end when it ends first.
  touch(to > count() ? count() : to - 1);
  return {tokens[from].span.start, tokens[last - 1].span.end};
}

std::string Parser::slice(std::size_t from, std::size_t to) const {
  return std::string(cut(text, span(from, to)));
}

bool Parser::assignment(std::size_t from, std::size_t to, const Guards& guards,
                        const CaseText& case_selector, const CaseText& case_value,
                        std::vector<model::Assignment>& out) const {
  const std::size_t end = std::min(to, count());
  if (from < to) touch(searched(to, count()));
  std::size_t op = end;
  for (std::size_t i = from; i < end; ++i) {
    const lexer::Token& token = tokens[i];
    if (token.kind == lexer::Kind::op &&
        (token.text() == "<=" || token.text() == "=" || token.text() == ":=")) {
      op = i;
      break;
    }
  }
  if (op == end || op == from || op + 1 == end) return false;
  model::Assignment assignment;
  assignment.target = slice(from, op);
  assignment.value = slice(op + 1, end);
  assignment.op = std::string(tokens[op].text());
  assignment.span = span(from, end);
  assignment.value_span = span(op + 1, end);
  assignment.guards = guards;
  assignment.case_selector = case_selector;
  assignment.case_value = case_value;
  out.push_back(std::move(assignment));
  return true;
}

std::pair<std::size_t, std::size_t> Parser::unparenthesised(std::size_t from,
                                                            std::size_t to) const {
  while (from + 2 < to && is(from, "(") && is(to - 1, ")")) {
    const Found close = paired(from, to, "(", ")");
    if (!close.found || close.index != to - 1) break;
    ++from;
    --to;
  }
  return {from, to};
}

}  // namespace hdl_engine::syntax
