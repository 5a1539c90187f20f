// Tokens, the token list that owns their text, and the lexer's statistics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <compare>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/names.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::lexer {

enum class Kind : std::uint8_t { word, number, string, comment, space, op, directive, error };

// "word", "number", "string", "comment", "space", "operator", "directive" or "error".
std::string_view kind_name(Kind kind);

struct Token {
  std::uint64_t id = 0;
  source::Span span;
  // Where the token's text begins inside the text of the list that holds it: a token copied
  // out of its list must not outlive that list (or another list sharing the same text).
  // A pointer rather than a view, because the span already holds the length: lists are
  // copied token by token on every revision, and a smaller token copies faster.
  const char* data = nullptr;
  Kind kind = Kind::space;

  // The token's text, a slice of its list's text.
  std::string_view text() const {
    return std::string_view(data, static_cast<std::size_t>(span.end - span.start));
  }

  // Name comparisons: words by the identifier rules of the language, everything else
  // byte for byte. Inline: the parser asks this of nearly every token several times.
  bool is(std::string_view other, Language language) const {
    return kind == Kind::word ? same_identifier(text(), other, language)
                              : same_text(text(), other);
  }
  // A word's lookup key; any other token's text.
  std::string key(Language language) const;
  // A directive that involves macros, includes or conditional text: the source needs
  // preprocessing. SystemVerilog's directives that change no structure (`timescale,
  // `default_nettype, `resetall, `celldefine, `endcelldefine, `unconnected_drive,
  // `nounconnected_drive, `line) need none.
  bool requires_binding_expansion(Language language) const;

  // {"id", "kind", "span", "text"}.
  json::Value to_value() const;
  void write_json(std::string& out) const;
  static json::Value list_to_value(const std::vector<Token>& tokens);
  // The same array appended as compact text, byte for byte what writing list_to_value gives.
  static void list_write_json(std::string& out, const std::vector<Token>& tokens,
                              const json::Spill* spill = nullptr);
};

struct LexStats {
  std::uint64_t scanned = 0;  // tokens made by scanning
  std::uint64_t reused = 0;   // tokens copied from the previous list
  std::uint64_t total = 0;    // scanned + reused

  friend bool operator==(const LexStats&, const LexStats&) = default;

  // {"reused", "scanned", "total"}.
  json::Value to_value() const;
  void write_json(std::string& out) const;
};

// Tokens lexed together, shared by the lists of later revisions for as long as they stay
// unchanged: never modified once made. Spans and text pointers are those of the text the chunk
// was lexed from; a list reads them shifted into its own text (see Run).
class Chunk {
 public:
  explicit Chunk(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  const std::vector<Token>& tokens() const { return tokens_; }

  // The significant tokens (neither space nor comment) in the same coordinates, and the
  // indices among them of directives and tokens in error, which the parser reports. Made
  // once, when first asked for: most chunks are read by the parser of several revisions.
  struct Significant {
    std::vector<Token> tokens;
    std::vector<std::size_t> flagged;
  };
  const Significant& significant() const;
  // The indices of the comments, ascending; made once, when first asked for.
  const std::vector<std::uint32_t>& comments() const;
  // The indices among the significant tokens of those that may read as type keywords (see
  // SignificantRange::type_words), none until a reader holding the chunk's whole text gave
  // them: the chunk's own text pointers may be gone, so it cannot read its tokens itself.
  const std::vector<std::uint32_t>* type_words() const {
    return type_words_known_.load(std::memory_order_acquire) ? &type_words_ : nullptr;
  }
  void know_type_words(std::vector<std::uint32_t> words) const;

 private:
  std::vector<Token> tokens_;
  mutable std::once_flag significant_once_;
  mutable Significant significant_;
  mutable std::once_flag comments_once_;
  mutable std::vector<std::uint32_t> comments_;
  mutable std::once_flag type_words_once_;
  mutable std::vector<std::uint32_t> type_words_;
  mutable std::atomic<bool> type_words_known_{false};
};

// A run of a list: the chunk's tokens [first, last), moved by `shift` bytes (wrapping: a
// negative shift is its two's complement), standing at list indices [end - size(), end).
struct Run {
  std::shared_ptr<const Chunk> chunk;
  std::size_t first = 0;
  std::size_t last = 0;
  std::uint64_t shift = 0;
  std::size_t end = 0;

  std::size_t size() const { return last - first; }
  std::size_t begin() const { return end - size(); }
  // The run's token at chunk index i as it stands in a list over `text`.
  Token read(std::size_t i, const char* text) const {
    Token token = chunk->tokens()[i];
    token.span.start += shift;
    token.span.end += shift;
    token.data = text + token.span.start;
    return token;
  }
  // Whether the chunk's own text pointers are right for a list over `text`: then its tokens
  // may be copied as they are.
  bool direct(const char* text) const {
    const Token& front = chunk->tokens()[first];
    return shift == 0 && front.data == text + front.span.start;
  }
};

// The tokens of one text, in order, tiling it. The list shares ownership of the text, so
// copies of the list (and the views their tokens hold) stay valid whoever else lets go of it.
// It is a sequence of runs of chunks that earlier revisions' lists may share: a token read
// through the list has its span and text in this list's text. Reading by index finds the run
// by a binary search; iterators keep their run and walk on from it.
class TokenList {
 public:
  // No text, no tokens.
  TokenList() = default;

  const std::shared_ptr<const std::string>& shared_text() const { return text_; }
  std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  const char* base() const { return text_ ? text_->data() : nullptr; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Token operator[](std::size_t i) const {
    const Run& run = runs_[run_of(i)];
    return run.read(run.first + (i - run.begin()), base());
  }
  const std::vector<Run>& runs() const { return runs_; }

  // How this list's text compares with the text of the list it was lexed against: the
  // common start, and the common end no longer than what the start leaves of the shorter
  // text, in bytes. Known when `of` is that text (a weak pointer: it cannot be mistaken for
  // a later text at the same address), so that readers comparing with it need not.
  struct Origin {
    std::weak_ptr<const std::string> of;
    std::size_t prefix = 0;
    std::size_t suffix = 0;
  };
  const Origin& origin() const { return origin_; }
  // Whether the origin is the text `other`.
  bool lexed_against(const std::shared_ptr<const std::string>& other) const {
    return other && !origin_.of.owner_before(other) && !other.owner_before(origin_.of) &&
           !origin_.of.expired();
  }
  // The index of the run that holds token i (below size()).
  std::size_t run_of(std::size_t i) const;
  // The index of the first token that starts at or after the position (size() when none).
  std::size_t first_from(std::uint64_t position) const;
  // The same, looked for from the run `hint` on when the position lies past its start
  // (positions asked for in order), and `hint` set to the run found.
  std::size_t first_from(std::uint64_t position, std::size_t& hint) const;

  // Random access over the tokens, read by value.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Token;
    using difference_type = std::ptrdiff_t;
    using reference = Token;
    struct pointer {
      Token token;
      const Token* operator->() const { return &token; }
    };

    const_iterator() = default;
    const_iterator(const TokenList* list, std::size_t index) : list_(list), index_(index) {}

    Token operator*() const {
      const Run* run = &list_->runs_[run_];
      if (index_ < run->begin() || index_ >= run->end) {
        run_ = list_->run_of(index_);
        run = &list_->runs_[run_];
      }
      return run->read(run->first + (index_ - run->begin()), list_->base());
    }
    pointer operator->() const { return {**this}; }
    Token operator[](difference_type n) const { return *(*this + n); }
    std::size_t index() const { return index_; }

    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { const_iterator was = *this; ++index_; return was; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { const_iterator was = *this; --index_; return was; }
    const_iterator& operator+=(difference_type n) {
      index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.index_ <=> b.index_;
    }

   private:
    const TokenList* list_ = nullptr;
    std::size_t index_ = 0;
    mutable std::size_t run_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  // All tokens in one vector, made when first asked for and kept with this list (free when
  // the list is one chunk lexed from its own text). For readers that write or walk the
  // whole list anyway, such as the snapshot.
  const std::vector<Token>& tokens() const;
  // The tokens overlapping the span, copied: for readers that need a small contiguous slice.
  std::vector<Token> overlapping(source::Span span) const;
  // Copies tokens [from, to) into out, replacing what it held.
  void copy(std::size_t from, std::size_t to, std::vector<Token>& out) const;

  // The array of the tokens' JSON forms; and that array appended as compact text, byte for
  // byte what Token::list_write_json writes of tokens().
  json::Value to_value() const;
  void write_json(std::string& out, const json::Spill* spill = nullptr) const;

  // A later list that shares this one's first tokens copies their text from this one's array
  // instead of writing it again: the writer notes where every kMarkEvery-th entry begins.
  static constexpr std::size_t kMarkEvery = 256;
  // As write_json, noting in `marks` (emptied first) where the entries of tokens 0,
  // kMarkEvery, 2 * kMarkEvery... begin, and in `numbers` (emptied first) where each entry's
  // span end is written, both counted from `origin` in `out`.
  void write_json(std::string& out, std::size_t origin, std::vector<std::size_t>& marks,
                  std::vector<std::size_t>& numbers) const;
  // The entries of tokens [from, to) when `out` already ends with "[" and the entries of this
  // list's first `from` tokens (no comma after them), as an earlier array sharing them holds
  // them; `marks` and `numbers` hold those entries' and get these. The array is closed when
  // `to` is the end.
  void write_json_from(std::string& out, std::size_t from, std::size_t origin,
                       std::vector<std::size_t>& marks, std::vector<std::size_t>& numbers,
                       std::size_t to = static_cast<std::size_t>(-1)) const;
  // The entries of this list's last `count` tokens, and the closing bracket, after the
  // entries of the others: copied from the `earlier` array (its `earlier_numbers` as the
  // writer noted them) whose last `count` entries show the same tokens `shift` bytes before.
  void write_json_moved(std::string& out, std::string_view earlier,
                        const std::vector<std::size_t>& earlier_numbers, std::size_t count,
                        std::uint64_t shift, std::size_t origin, std::vector<std::size_t>& marks,
                        std::vector<std::size_t>& numbers) const;
  // In an array that write_json wrote with `marks`, where the entry of its token `count` - 1
  // ends (at the comma after it, or at the closing bracket); npos when it has fewer entries.
  static std::size_t entries_end(std::string_view array, const std::vector<std::size_t>& marks,
                                 std::size_t count);
  // How many of this list's first tokens are written as the same entries as `was`'s: equal
  // ids, kinds and spans inside the start its text shares with `was`'s (this list having been
  // lexed against that text); 0 when that is not known.
  std::size_t same_entries(const TokenList& was) const;
  // How many of this list's last tokens, none of its first `head`, are `was`'s last ones
  // moved by the difference of the texts' lengths: equal ids and kinds, spans moved inside
  // the end the texts share; 0 when that is not known.
  std::size_t same_tail(const TokenList& was, std::size_t head) const;

 private:
  friend class ListBuilder;

  std::shared_ptr<const std::string> text_;
  std::vector<Run> runs_;
  std::size_t size_ = 0;
  Origin origin_;
  mutable std::shared_ptr<const std::vector<Token>> flat_;
};

}  // namespace hdl_engine::lexer
