// The incremental lexer: a text's tokens, reusing those of the text lexed before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"

namespace hdl_engine::lexer {

// Two neighbouring runs of a list made by `incremental` are together at least this many tokens
// long: an edit copies fewer tokens than that into a new chunk rather than leave small runs,
// so that a list holds fewer than two runs per this many tokens over any sequence of edits.
inline constexpr std::size_t kMinRun = 512;

struct Lexed {
  TokenList tokens;
  LexStats stats;
};

// Lexes `text`, taking over the tokens of `previous` (the list of the text lexed before) that
// lie outside the changed window, with their ids: the new list shares the previous list's
// chunks there, so the work is in proportion to the change (and to the number of runs). Every newly numbered token takes `next_id` and
// advances it, so ids never repeat as long as the caller keeps one counter per token history.
// The result shares `text`; its tokens point into it. A null text is the empty text.
Lexed incremental(std::shared_ptr<const std::string> text, const TokenList& previous,
                  Language language, std::uint64_t& next_id);

// One change of a text: the previous text's bytes [from, to) replaced by `length` bytes.
struct Replaced {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t length = 0;
};

// The same for a text that is the previous one with these changes made, ascending and apart
// (each starts after the one before ends): every change's window is lexed again on its own and
// the tokens between windows are taken over, so that changes spread over the text cost in
// proportion to themselves. Ids as above. The runs are left as the changes cut them, short
// ones too: for lists read once and let go (edited copies), not for a document's own history.
Lexed incremental(std::shared_ptr<const std::string> text, const TokenList& previous,
                  std::span<const Replaced> changes, Language language, std::uint64_t& next_id);

// Where a reader that lexes an edited copy of a document's text from the document's tokens
// numbers the tokens it lexes anew: above every id a document's own counter reaches.
constexpr std::uint64_t kAsideIds = std::uint64_t{1} << 62;

// A list of tokens already made, which tile `text` (their spans index it; their ids are
// kept). For readers given the tokens of a text without the list they came from.
TokenList list_of(std::shared_ptr<const std::string> text, std::vector<Token> tokens);

// From scratch: no previous tokens, ids from 1.
TokenList lex(std::shared_ptr<const std::string> text, Language language);
TokenList lex(std::string text, Language language);

// Neither a comment nor white space.
inline bool significant(const Token& token) {
  return token.kind != Kind::comment && token.kind != Kind::space;
}

// The significant tokens, in order; they point into the text of the list they came from.
std::vector<Token> significant_tokens(std::span<const Token> tokens);
std::vector<Token> significant_tokens(const TokenList& tokens);
// The significant tokens that start in [start, end), in order, read from the chunks' own
// lists of significant tokens rather than token by token.
std::vector<Token> significant_starting_in(const TokenList& tokens, std::uint64_t start,
                                           std::uint64_t end);
// The same tokens, each copied out of its chunk when first read, from the first one read on:
// a reader that looks at a few stretches of a long range copies only from the first of them
// to the last. Tokens read stay where they are until one before the first read is asked for.
class SignificantRange {
 public:
  SignificantRange(const TokenList& tokens, std::uint64_t start, std::uint64_t end);

  std::size_t size() const { return size_; }
  // Token i, below size().
  const Token& operator[](std::size_t i) {
    return i - offset_ < filled_.size() ? filled_[i - offset_] : fill(i);
  }
  // Tokens [first, first + count), which must lie in the range, in one piece.
  std::span<const Token> span(std::size_t first, std::size_t count);
  // The indices, ascending, of the tokens that may read as "type", "subtype" or "typedef" in
  // either language (that text in any letter case, or a word beyond ASCII): where readers of
  // type declarations look.
  std::vector<std::size_t> type_words() const;

 private:
  // A run's significant tokens [first, last) in its chunk's list, from index `begin` here.
  struct Piece {
    const Run* run;
    std::size_t first, last, begin;
  };
  const Token& fill(std::size_t i);
  Token read(std::size_t i);

  std::vector<Piece> pieces_;
  std::size_t piece_ = 0;  // where the last token was read
  std::size_t size_ = 0;
  const char* base_;
  std::size_t offset_ = 0;  // the index of filled_[0]
  std::vector<Token> filled_;
};

// A list's significant tokens read where they lie, in the chunks' own lists of them: by index
// and by position without gathering them, made in proportion to the list's runs. For readers
// that look at a few of a long text's tokens. The list must outlive the view.
class SignificantView {
 public:
  explicit SignificantView(const TokenList& tokens);

  std::size_t size() const { return size_; }
  // Token i, below size(), in the list's offsets and text.
  Token operator[](std::size_t i) const;
  // The index of the first token that starts at or after the position (size() when none).
  std::size_t first_from(std::uint64_t position) const;

  // Whether the two hold the same kinds and texts, in order (their offsets aside). Where both
  // read one chunk's token at one place the tokens are the same, and such stretches are passed
  // over unread: lists lexed from one another compare in proportion to what differs.
  friend bool same_tokens(const SignificantView& a, const SignificantView& b);

 private:
  // A run's significant tokens [first, last) in its chunk's list, from index `begin` here.
  struct Piece {
    const Run* run;
    std::size_t first, last, begin;
  };
  std::size_t piece_of(std::size_t i) const;

  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
  const char* base_ = nullptr;
};

// The significant tokens lying wholly inside `span` (start at or after its start, end at or
// before its end), in order; found from the span's start rather than from the list's.
std::vector<Token> tokens_within(const TokenList& tokens, source::Span span);

// Whether two token lists hold the same kinds and texts, in order (their offsets aside).
bool same_tokens(std::span<const Token> a, std::span<const Token> b);
// Whether `a` holds the kinds and texts of the list's significant tokens, in order: the same as
// comparing with significant_tokens(list), read from the chunks without gathering them.
bool same_tokens(std::span<const Token> a, const TokenList& list);

}  // namespace hdl_engine::lexer
