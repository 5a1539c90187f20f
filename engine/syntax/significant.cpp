// Significant tokens read out of shared chunks a block at a time.
#include "engine/syntax/significant.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hdl_engine::syntax {

// The constructor turns each run of the token list into a stretch of indices into its chunk's
// significant tokens, and copies no token. allocate() then points view_ either straight at the one
// chunk or at storage of its own, where filled_ tells which blocks are written. Reads through
// slice() or [] call fill() for blocks still unwritten, so the chunks must stay alive until then.
// first_from(), shared_ahead() and shared_behind() work from the stretches alone and write no
// block.
SignificantTokens::SignificantTokens(const lexer::TokenList& list)
    : SignificantTokens(list, Room()) {}

SignificantTokens::SignificantTokens(const lexer::TokenList& list, Room room)
    : base_(list.base()) {
  const std::vector<lexer::Run>& runs = list.runs();
  runs_.reserve(runs.size());
  const auto starts_before = [](const lexer::Token& t, std::uint64_t at) {
    return t.span.start < at;
  };
  for (const lexer::Run& run : runs) {
    const std::vector<lexer::Token>& own = run.chunk->tokens();
    const std::vector<lexer::Token>& significant = run.chunk->significant().tokens;
    // Run bounds count all of a chunk's tokens, so they are turned into significant indices by
    // start position. If the token at run.first is not significant, the search lands on the next
    // one that is.
    const auto first = run.first == 0 ? significant.begin()
                                      : std::lower_bound(significant.begin(), significant.end(),
                                                         own[run.first].span.start, starts_before);
    const auto last = run.last == own.size()
                          ? significant.end()
                          : std::lower_bound(first, significant.end(), own[run.last].span.start,
                                             starts_before);
    // Later code relies on no stretch being empty: first_from() reads the token at last - 1.
    if (first == last) continue;
    SignificantRun& stretch = runs_.emplace_back();
    stretch.chunk = run.chunk.get();
    stretch.first = static_cast<std::size_t>(first - significant.begin());
    stretch.last = static_cast<std::size_t>(last - significant.begin());
    stretch.shift = run.shift;
    stretch.at = size_;
    stretch.direct = run.direct(base_);
    size_ += stretch.last - stretch.first;
  }
  allocate(std::move(room));
}

SignificantTokens::SignificantTokens(const SignificantTokens& other)
    : runs_(other.runs_), base_(other.base_), size_(other.size_) {
  // view_ and data_ are not copied, since they would refer to the other list's storage; every
  // block starts over.
  allocate({});
}

SignificantTokens& SignificantTokens::operator=(const SignificantTokens& other) {
  if (this != &other) *this = SignificantTokens(other);
  return *this;
}

void SignificantTokens::Free::operator()(lexer::Token* tokens) const {
  // The size is not needed to give the storage back.
  ::operator delete(static_cast<void*>(tokens));
}

void SignificantTokens::allocate(Room room) {
  // Rounds up to whole blocks: 17 tokens give (17 + 7) >> 3 = 3, and none give 0.
  const std::size_t blocks = (size_ + (std::size_t{1} << kBlockBits) - 1) >> kBlockBits;
  if (room.data) {
    data_ = std::move(room.data);
    capacity_ = room.capacity;
  }
  // With all blocks marked as filled, fill() never runs here, so a null data_ is fine. A room
  // handed in is still kept for release().
  if (runs_.size() == 1 && runs_[0].direct) {
    filled_.assign(blocks, 1);
    unfilled_ = 0;
    view_ = runs_[0].chunk->significant().tokens.data() + runs_[0].first;
    return;
  }
  filled_.assign(blocks, 0);
  unfilled_ = filled_.size();
  if (!data_ || capacity_ < size_) {
    data_.reset(size_ == 0 ? nullptr : std::allocator<lexer::Token>().allocate(size_));
    capacity_ = size_;
  }
  view_ = data_.get();
}

SignificantTokens::Room SignificantTokens::release() {
  Room room;
  // Taken out before the list is reset below, which would otherwise free it.
  room.data = std::move(data_);
  room.capacity = room.data ? capacity_ : 0;
  *this = SignificantTokens();
  return room;
}

void SignificantTokens::fill(std::size_t block) const {
  // Call this only for an unwritten block: a second call would count unfilled_ down twice.
  filled_[block] = 1;
  --unfilled_;
  std::size_t i = block << kBlockBits;
  const std::size_t end = std::min(size_, i + (std::size_t{1} << kBlockBits));
  // A block may begin inside one stretch and end in another, so the loop copies piece by piece
  // from the first stretch that ends after i.
  auto stretch = std::partition_point(runs_.begin(), runs_.end(),
                                      [i](const SignificantRun& r) { return r.end() <= i; });
  for (; i < end; ++stretch) {
    const std::size_t take = std::min(end, stretch->end()) - i;
    const lexer::Token* from =
        stretch->chunk->significant().tokens.data() + stretch->first + (i - stretch->at);
    lexer::Token* to = data_.get() + i;
    // Tokens are trivially copyable: the room takes them as bytes.
    std::memcpy(static_cast<void*>(to), from, take * sizeof(lexer::Token));
    if (!stretch->direct) {
      for (std::size_t k = 0; k < take; ++k) {
        // The shift is unsigned and wraps, so tokens can move back as well as forward. The data
        // pointer is set last because it uses the moved start.
        to[k].span.start += stretch->shift;
        to[k].span.end += stretch->shift;
        to[k].data = base_ + to[k].span.start;
      }
    }
    i += take;
  }
}

std::span<const lexer::Token> SignificantTokens::slice(std::size_t from, std::size_t to) const {
  to = std::min(to, size_);
  // Also keeps to - 1 below from wrapping when to is 0.
  if (from >= to) return {};
  if (unfilled_ != 0)
    for (std::size_t block = from >> kBlockBits; block <= (to - 1) >> kBlockBits; ++block)
      if (filled_[block] == 0) fill(block);
  return std::span<const lexer::Token>(view_ + from, to - from);
}

std::size_t SignificantTokens::first_from(std::uint64_t position, std::size_t from) const {
  const auto stretch = std::partition_point(
      runs_.begin(), runs_.end(), [&](const SignificantRun& r) {
        // Checking just the last token of each stretch finds the first stretch that reaches the
        // position.
        return r.chunk->significant().tokens[r.last - 1].span.start + r.shift < position;
      });
  if (stretch == runs_.end()) return std::max(from, size_);
  const std::vector<lexer::Token>& own = stretch->chunk->significant().tokens;
  const auto found = std::partition_point(
      own.begin() + static_cast<std::ptrdiff_t>(stretch->first),
      own.begin() + static_cast<std::ptrdiff_t>(stretch->last),
      [&](const lexer::Token& t) { return t.span.start + stretch->shift < position; });
  // Turns a chunk index into a list index: with first 4 and at 10, chunk index 6 becomes 12.
  return std::max(from, stretch->at + static_cast<std::size_t>(found - own.begin()) - stretch->first);
}

namespace {

// The run that holds index i (below the runs' end).
const SignificantRun& run_at(const std::vector<SignificantRun>& runs, std::size_t i) {
  return *std::partition_point(runs.begin(), runs.end(),
                               [i](const SignificantRun& run) { return run.end() <= i; });
}

// Whether the runs hold the same chunk tokens at i and j.
bool same_place(const SignificantRun& r, std::size_t i, const SignificantRun& q, std::size_t j,
                std::uint64_t moved) {
  // Chunks are compared by address, and the shift difference wraps like moved.
  return r.chunk == q.chunk && r.shift - q.shift == moved &&
         r.first + (i - r.at) == q.first + (j - q.at);
}

}  // namespace

std::size_t shared_ahead(const std::vector<SignificantRun>& a, std::size_t i,
                         const std::vector<SignificantRun>& b, std::size_t j,
                         std::uint64_t moved) {
  // These bounds guarantee that run_at() finds a stretch to dereference.
  if (a.empty() || b.empty() || i >= a.back().end() || j >= b.back().end()) return 0;
  const SignificantRun& r = run_at(a, i);
  const SignificantRun& q = run_at(b, j);
  if (!same_place(r, i, q, j, moved)) return 0;
  // Stops at the nearer stretch end, so more shared tokens may follow; a caller asks again from
  // there.
  return std::min(r.end() - i, q.end() - j);
}

std::size_t shared_behind(const std::vector<SignificantRun>& a, std::size_t i,
                          const std::vector<SignificantRun>& b, std::size_t j,
                          std::uint64_t moved) {
  if (i == 0 || j == 0 || a.empty() || b.empty() || i > a.back().end() || j > b.back().end())
    return 0;
  // The token ending at i has index i - 1, which lets i equal the list's size.
  const SignificantRun& r = run_at(a, i - 1);
  const SignificantRun& q = run_at(b, j - 1);
  if (!same_place(r, i - 1, q, j - 1, moved)) return 0;
  return std::min(i - r.at, j - q.at);
}

}  // namespace hdl_engine::syntax
