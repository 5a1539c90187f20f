// A read-only view over one document's significant tokens for the instance and interface readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instances/instance.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::instances::parse {

struct Closed {
  bool found = false;
  std::size_t index = 0;
};

// A token range [first, end).
struct Range {
  std::size_t first = 0;
  std::size_t end = 0;

  friend bool operator==(const Range&, const Range&) = default;
};

// Tokens written only when first read: `write` makes tokens [from, to) of the array that a
// reader was given valid (a parse after an edit reads a few of a large file's tokens).
// `first_from` gives the first index whose token starts at or after a position (the count
// when none) without writing tokens.
struct TokenSource {
  const void* owner = nullptr;
  void (*write)(const void* owner, std::size_t from, std::size_t to) = nullptr;
  std::size_t (*first_from)(const void* owner, std::uint64_t position) = nullptr;
};

class Reader {
 public:
  // `tokens` are the document's significant tokens in order (valid as far as `source` has
  // written them when there is one); they and `text` must outlive the reader.
  Reader(std::string_view text, std::span<const lexer::Token> tokens, lexer::Language language,
         TokenSource source = {})
      : text_(text), tokens_(tokens), language_(language), source_(source) {}

  std::string_view source_text() const { return text_; }
  // All tokens, written first.
  std::span<const lexer::Token> tokens() const {
    need(0, tokens_.size());
    return tokens_;
  }
  std::size_t count() const { return tokens_.size(); }
  // Tokens [from, to) (to at most count()), written first.
  std::span<const lexer::Token> tokens(std::size_t from, std::size_t to) const {
    need(from, to);
    return tokens_.subspan(from, to - from);
  }
  // The first index whose token starts at or after the position; count() when none. Nothing
  // is noted as read.
  std::size_t first_from(std::uint64_t position) const;
  // The tokens that overlap the span: from the first ending after its start to the last
  // starting before its end.
  std::span<const lexer::Token> overlapping(source::Span span) const;
  lexer::Language language() const { return language_; }

  // The token at the index (below count()), not noted as read.
  const lexer::Token& token(std::size_t index) const {
    need(index, index + 1);
    return tokens_[index];
  }
  // The token at the index, or null past the end.
  const lexer::Token* at(std::size_t index) const {
    touch(index);
    return index < tokens_.size() ? &token(index) : nullptr;
  }
  // The last token index the reads so far looked at (one at or past the end: that the list
  // ends there), for callers that take results over while those tokens are unchanged. Reads
  // through tokens() are the caller's to account for.
  std::size_t reach() const { return reach_; }
  void touch(std::size_t index) const {
    if (index > reach_) reach_ = index;
  }
  // The token at the index equals the text by the language's rules; false past the end.
  bool is(std::size_t index, std::string_view what) const;

  // The bracket that closes the first bracket at or after start, looking at tokens before
  // limit (and before the end of the list). A closer that does not match the innermost open
  // bracket, or that comes before any opener, gives (false, its index); running out gives
  // (false, limit).
  static Closed close(std::span<const lexer::Token> tokens, std::size_t start, std::size_t limit);
  Closed close(std::size_t start, std::size_t limit) const;

  // [start, end) split at separators outside closed bracket groups; a non-empty range always
  // ends with a part that runs to end, an empty range gives no parts.
  std::vector<Range> parts(std::size_t start, std::size_t end, std::string_view separator) const;
  // The first top-level separator, when the range splits into at least two parts.
  std::optional<std::size_t> top(std::size_t start, std::size_t end,
                                 std::string_view separator) const;

  // The token's key; empty past the end.
  std::string name(std::size_t index) const;
  // From the start of token start to the end of token end-1; when the range is empty, the
  // empty span at the start of token start (at the end of the text past the list).
  source::Span span(std::size_t start, std::size_t end) const;
  // The source text of span(start, end), owned.
  std::string text(std::size_t start, std::size_t end) const;
  std::string_view view(std::size_t start, std::size_t end) const;
  // Between the end of the token at open and the start of the token at close.
  static source::Span contents(std::span<const lexer::Token> tokens, std::size_t open,
                               std::size_t close);
  source::Span contents(std::size_t open, std::size_t close) const;
  // The associations of a list whose inside is [start, end); none when the list is rejected
  // (a VHDL formal of more than one token, a SystemVerilog `.name` not followed by one
  // parenthesised actual).
  std::optional<std::vector<Association>> associations(std::size_t start, std::size_t end) const;

 private:
  // From token i: the first separator outside closed bracket groups, or the list's bound.
  std::size_t separator_from(std::size_t i, std::size_t end, std::string_view separator) const;
  void need(std::size_t from, std::size_t to) const {
    if (source_.write != nullptr && from < to) source_.write(source_.owner, from, to);
  }

  std::string_view text_;
  std::span<const lexer::Token> tokens_;
  lexer::Language language_;
  TokenSource source_;
  mutable std::size_t reach_ = 0;
};

// The instance regions of one instantiation statement and the index after its ";".
struct Statement {
  std::vector<model::Region> regions;
  std::size_t next = 0;
};

// Reads the instantiation statement that begins at token start and closes before end, by the
// reader's language; none when the tokens there do not form one. Never fails.
std::optional<Statement> statement(const Reader& reader, std::size_t start, std::size_t end);

}  // namespace hdl_engine::instances::parse
