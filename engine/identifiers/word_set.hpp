// A fixed set of words, asked many times whether it holds one: an open-addressing table, so
// that a word costs one hash and mostly one comparison. The set keeps views: the words must
// outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hdl_engine::identifiers {

class WordSet {
 public:
  explicit WordSet(const std::vector<std::string_view>& words) {
    std::size_t size = 64;
    while (size < words.size() * 4) size *= 2;
    slots_.assign(size, std::string_view());
    mask_ = size - 1;
    for (std::string_view word : words) {
      if (word.empty()) continue;
      if (word.size() > longest_) longest_ = word.size();
      std::size_t at = hash(word) & mask_;
      while (!slots_[at].empty() && slots_[at] != word) at = (at + 1) & mask_;
      slots_[at] = word;
    }
  }

  bool contains(std::string_view word) const {
    if (word.empty() || word.size() > longest_) return false;
    for (std::size_t at = hash(word) & mask_; !slots_[at].empty(); at = (at + 1) & mask_)
      if (slots_[at] == word) return true;
    return false;
  }

  // No word of the set is longer.
  std::size_t longest() const { return longest_; }

 private:
  static std::size_t hash(std::string_view word) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::vector<std::string_view> slots_;
  std::size_t mask_ = 0;
  std::size_t longest_ = 0;
};

}  // namespace hdl_engine::identifiers
