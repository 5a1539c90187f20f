// The parser's state and its cursor functions: token tests, searches, spans and source slices.
#include "engine/syntax/parser.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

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

Parser::Parser(std::span<const lexer::Token> all_tokens, std::string_view source_text,
               lexer::Language source_language)
    : text(source_text), language(source_language) {
  // One pass over the list, which is large and no longer in the cache: the significant
  // tokens, the lexical diagnostics and (VHDL) the keys. Room for every token: the part not
  // written is never touched.
  const bool vhdl = language == lexer::Language::vhdl;
  tokens.reserve(all_tokens.size());
  if (vhdl) keys_.reserve(all_tokens.size());
  // VHDL words that fold to themselves are viewed in the text, the others in folded_, viewed
  // once it is complete. SystemVerilog keys are the token texts.
  struct Folded {
    std::size_t index, offset, size;
  };
  std::vector<Folded> folded_at;
  for (const lexer::Token& token : all_tokens) {
    if (token.kind == lexer::Kind::comment || token.kind == lexer::Kind::space) continue;
    if (token.kind == lexer::Kind::directive)
      diagnostics.push_back(model::warning(model::codes::preprocess_pending,
                                           model::texts::preprocess_pending, token.span));
    else if (token.kind == lexer::Kind::error)
      diagnostics.push_back(model::diagnostic(model::codes::lex_incomplete,
                                              model::texts::lex_incomplete, token.span));
    tokens.push_back(token);
    if (!vhdl) continue;
    const std::string_view own = token.text();
    Folding fold;
    if (token.kind == lexer::Kind::word && own.front() != '\\') fold = folding(own, text);
    if (fold.plain) {
      keys_.push_back(own);
      continue;
    }
    const std::size_t offset = folded_.size();
    if (fold.ascii) {
      for (const char c : own)
        folded_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    } else {
      folded_ += token.key(language);
    }
    folded_at.push_back({keys_.size(), offset, folded_.size() - offset});
    keys_.emplace_back();
  }
  for (const Folded& f : folded_at)
    keys_[f.index] = std::string_view(folded_).substr(f.offset, f.size);
}

bool Parser::own_key(std::string_view what) {
  if (what.empty() || what.front() == '\\') return false;
  for (const char c : what)
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

namespace {

// What a search over [from, to) looked at when it found nothing: up to to - 1, or the list's
// end when the list ended first.
std::size_t searched(std::size_t from, std::size_t to, std::size_t count) {
  return to > count ? count : std::max(from, to - 1);
}

}  // namespace

Found Parser::find(std::size_t from, std::size_t to, std::string_view what) const {
  if (from >= to) return {false, from};
  const std::size_t bound = std::min(to, count());
  if (language == lexer::Language::vhdl && own_key(what)) {
    for (std::size_t i = from; i < bound; ++i)
      if (lexer::same_text(keys_[i], what)) {
        touch(i);
        return {true, i};
      }
    touch(searched(from, to, count()));
    return {false, to};
  }
  for (std::size_t i = from; i < bound; ++i)
    if (tokens[i].is(what, language)) {
      touch(i);
      return {true, i};
    }
  touch(searched(from, to, count()));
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
  if (from < to) touch(searched(from, to, count()));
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
  touch(searched(from, to, count()));
  return {tokens[from].span.start, tokens[last - 1].span.end};
}

std::string Parser::slice(std::size_t from, std::size_t to) const {
  return std::string(cut(text, span(from, to)));
}

bool Parser::assignment(std::size_t from, std::size_t to, const Guards& guards,
                        const CaseText& case_selector, const CaseText& case_value,
                        std::vector<model::Assignment>& out) const {
  const std::size_t end = std::min(to, count());
  if (from < to) touch(searched(from, to, count()));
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

}  // namespace hdl_engine::syntax
