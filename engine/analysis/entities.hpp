// The entity of an architecture within one outline: the last entity module of its name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// The entity modules by the hash of their names, so that finding one compares numbers and
// reads no other module's name. Holds on to `modules`, which must keep its size while in use.
class EntityTable {
 public:
  explicit EntityTable(const std::vector<model::Module>& modules) : modules_(modules) {
    for (std::size_t i = 0; i < modules.size(); ++i)
      if (modules[i].kind == "entity") by_hash_.emplace_back(hash(modules[i].name), i);
    std::sort(by_hash_.begin(), by_hash_.end());
  }

  // The index of the last entity called `name` (byte for byte), if any.
  std::optional<std::size_t> find(std::string_view name) const {
    const std::uint64_t h = hash(name);
    auto at = std::upper_bound(by_hash_.begin(), by_hash_.end(),
                               std::make_pair(h, static_cast<std::size_t>(-1)));
    while (at != by_hash_.begin() && std::prev(at)->first == h) {
      --at;
      if (modules_[at->second].name == name) return at->second;
    }
    return std::nullopt;
  }

 private:
  static std::uint64_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  const std::vector<model::Module>& modules_;
  std::vector<std::pair<std::uint64_t, std::size_t>> by_hash_;  // sorted
};

}  // namespace hdl_engine::analysis
