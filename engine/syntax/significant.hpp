// A parse's significant tokens, copied out of the token list's chunks a block at a time when
// first read, so that a parse after an edit copies the tokens it reads rather than all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/lexer/token.hpp"

namespace hdl_engine::syntax {

// A stretch of a parse's significant tokens taken from one chunk of its token list: the
// chunk's significant tokens [first, last) moved by shift, at index `at` of the parse's list;
// `direct` when their text pointers are right as they are. Two parses whose stretches hold the
// same chunk tokens at the same place hold equal tokens there, without comparing them.
struct SignificantRun {
  const lexer::Chunk* chunk = nullptr;
  std::size_t first = 0;
  std::size_t last = 0;
  std::uint64_t shift = 0;
  std::size_t at = 0;
  bool direct = false;

  std::size_t end() const { return at + (last - first); }
};

class SignificantTokens {
 public:
  // Blocks of eight: a parse after an edit reads a few tokens at the start and the end of
  // each unit it takes over, and copies little more than those.
  static constexpr unsigned kBlockBits = 3;

  struct Free {
    void operator()(lexer::Token* tokens) const;
  };
  // Storage of a list no longer read, for a later list of no more tokens to write into: the
  // parse after each edit then writes into memory it already has rather than into fresh pages.
  // A copy has none.
  struct Room {
    Room() = default;
    Room(const Room&) {}
    Room& operator=(const Room&) { return *this; }
    Room(Room&&) noexcept = default;
    Room& operator=(Room&&) noexcept = default;
    std::unique_ptr<lexer::Token[], Free> data;
    std::size_t capacity = 0;
  };

  // No tokens.
  SignificantTokens() = default;
  // The significant tokens of the list, which (with its chunks) must outlive every read;
  // written into the room when it is large enough.
  explicit SignificantTokens(const lexer::TokenList& list);
  SignificantTokens(const lexer::TokenList& list, Room room);
  // A copy reads its blocks afresh from the same chunks.
  SignificantTokens(const SignificantTokens& other);
  SignificantTokens& operator=(const SignificantTokens& other);
  SignificantTokens(SignificantTokens&&) noexcept = default;
  SignificantTokens& operator=(SignificantTokens&&) noexcept = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const lexer::Token& operator[](std::size_t i) const {
    const std::size_t block = i >> kBlockBits;
    if (filled_[block] == 0) fill(block);
    return view_[i];
  }
  // Tokens [from, to) as one contiguous slice, valid while this list lives.
  std::span<const lexer::Token> slice(std::size_t from, std::size_t to) const;
  std::span<const lexer::Token> all() const { return slice(0, size_); }
  // Every token's place, of which only those read through slice() or [] are written yet.
  std::span<const lexer::Token> unwritten() const { return {view_, size_}; }
  // The first index from `from` on whose token starts at or after the position (size() when
  // none), found without copying tokens.
  std::size_t first_from(std::uint64_t position, std::size_t from = 0) const;
  // Where the tokens came from.
  const std::vector<SignificantRun>& runs() const { return runs_; }
  // The storage, leaving no tokens.
  Room release();

 private:
  void allocate(Room room);
  void fill(std::size_t block) const;

  std::vector<SignificantRun> runs_;
  const char* base_ = nullptr;
  std::size_t size_ = 0;
  // Room for every token, written a block at a time; none when the tokens are one chunk's as
  // they stand (a list lexed from scratch), which are read in place.
  std::unique_ptr<lexer::Token[], Free> data_;
  std::size_t capacity_ = 0;  // tokens data_ has room for
  const lexer::Token* view_ = nullptr;
  mutable std::vector<std::uint8_t> filled_;
  // Blocks not written yet: none left, a slice is read without looking at each block.
  mutable std::size_t unfilled_ = 0;
};

// How many significant tokens from index i of the runs `a` on and from index j of the runs `b`
// on are the same chunk tokens, moved by shifts that differ by `moved` (wrapping): equal but
// for that move. shared_behind: the same for the tokens that end at i and j.
std::size_t shared_ahead(const std::vector<SignificantRun>& a, std::size_t i,
                         const std::vector<SignificantRun>& b, std::size_t j,
                         std::uint64_t moved);
std::size_t shared_behind(const std::vector<SignificantRun>& a, std::size_t i,
                          const std::vector<SignificantRun>& b, std::size_t j,
                          std::uint64_t moved);

}  // namespace hdl_engine::syntax
