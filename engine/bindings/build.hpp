// Building a document's binding index from its resolved outline and tokens.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bindings/index.hpp"
#include "engine/bindings/scopes.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::bindings {

// Every declaration each module can see, with its uses in that module classified. Never
// fails: what it cannot settle becomes an exclusion or a limitation.
Index build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
            lexer::Language language, std::string_view document,
            scopes::Entities entities);

// The index of the last build, with what each module's bindings were built from. A module
// whose inputs are the same as then, spans apart that moved with the text (an edit elsewhere,
// or blanks and comments typed inside it), takes its bindings over with the spans moved; the
// others are built again. Owned with the document's derivation state.
class IndexMemo {
 public:
  const Index& index() const { return index_; }
  // Whether the last build took every binding of the one before over, in the same order,
  // with only their positions moved (as `moved` moves a span of that build's text).
  bool carried() const { return carried_; }
  source::Span moved(source::Span span) const { return {moved(span.start), moved(span.end)}; }
  // Builds so far; and how many of the last build's first bindings equal those of the build
  // before, in the same places, nothing of them moved (a snapshot copies their text).
  std::uint64_t builds() const { return builds_; }
  std::size_t unchanged() const { return unchanged_; }
  // Forgets every build but goes on counting them: what was kept of one is never taken for
  // a later one.
  void forget() {
    const std::uint64_t builds = builds_;
    *this = IndexMemo();
    builds_ = builds + 1;
  }

  // Significant tokens [first, last) of a chunk, moved by `shift` into the list's text.
  struct Segment {
    const lexer::Chunk* chunk = nullptr;
    std::size_t first = 0;
    std::size_t last = 0;
    std::uint64_t shift = 0;
  };

  // Values written one after another by every build into the room the list already has:
  // the walk writes hundreds per module, so the common step is a store and a count.
  template <class T>
  class Written {
   public:
    Written() = default;
    Written(const Written& other) { *this = other; }
    Written& operator=(const Written& other) {
      if (this != &other) {
        size_ = 0;
        append(other.data_.get(), other.size_);
      }
      return *this;
    }
    Written(Written&&) noexcept = default;
    Written& operator=(Written&&) noexcept = default;

    void clear() { size_ = 0; }
    void push_back(T v) {
      if (size_ == capacity_) [[unlikely]]
        grow(1);
      data_[size_++] = v;
    }
    void append(const T* values, std::size_t count) {
      if (count > capacity_ - size_) [[unlikely]]
        grow(count);
      if (count != 0) std::memcpy(data_.get() + size_, values, count * sizeof(T));
      size_ += count;
    }
    std::size_t size() const { return size_; }
    T operator[](std::size_t i) const { return data_[i]; }
    friend bool operator==(const Written& a, const Written& b) {
      return a.size_ == b.size_ &&
             (a.size_ == 0 || std::memcmp(a.data_.get(), b.data_.get(), a.size_ * sizeof(T)) == 0);
    }

   private:
    void grow(std::size_t more) {
      const std::size_t capacity =
          std::max(size_ + more, capacity_ < 32 ? std::size_t{64} : 2 * capacity_);
      auto data = std::make_unique<T[]>(capacity);
      if (size_ != 0) std::memcpy(data.get(), data_.get(), size_ * sizeof(T));
      data_ = std::move(data);
      capacity_ = capacity;
    }
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  struct Entry {
    Written<std::uint64_t> items;      // numbers, in the walk's order
    Written<std::uint64_t> positions;  // positions, in the walk's order
    Written<char> strings;             // the texts, one after another
    std::vector<Segment> segments;     // the module's significant tokens
    std::size_t first = 0;             // the module's bindings in the index
    std::size_t count = 0;
    std::size_t scope = SIZE_MAX;      // its scope limitations in the index, if any
  };

 private:
  friend const Index& build(const model::SyntaxGraph&, const lexer::TokenList&, lexer::Language,
                            std::string_view, scopes::Entities, IndexMemo&);

  std::vector<Entry> entries_;
  std::vector<Entry> spare_;  // the build's before, whose buffers the next one writes into
  lexer::TokenList tokens_;  // the list the entries describe, keeping their chunks
  bool carried_ = false;
  std::uint64_t builds_ = 0;
  std::size_t unchanged_ = 0;
  // The texts of the last two builds agree before `prefix_`, and from `old_tail_` of the
  // earlier one and `new_tail_` of the later one on.
  std::uint64_t prefix_ = 0;
  std::uint64_t old_tail_ = 0;
  std::uint64_t new_tail_ = 0;
  std::uint64_t moved(std::uint64_t at) const {
    return at >= old_tail_ ? at - old_tail_ + new_tail_ : at;
  }
  lexer::Language language_ = lexer::Language::sv;
  Index index_;
};

// The same index as `build` gives, reusing what the memo holds; kept in the memo.
const Index& build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
                   lexer::Language language, std::string_view document,
                   scopes::Entities entities, IndexMemo& memo);

}  // namespace hdl_engine::bindings
