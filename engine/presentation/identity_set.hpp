// The identities one request may not give to a new record: those the document's records hold,
// and each one the request has handed out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/records.hpp"

namespace hdl_engine::presentation {

class IdentitySet {
 public:
  IdentitySet(const data::RecordTable& records, std::span<const Annotation> annotations) {
    for (const auto& entry : records) taken_.insert(entry.first);
    for (const Annotation& annotation : annotations)
      if (!annotation.identity().empty()) taken_.emplace(annotation.identity());
  }

  // The base, else the base with "_2", "_3" and so on: the first free one, now taken.
  std::string take(const std::string& base) {
    std::string candidate = base;
    for (std::uint64_t suffix = 2; taken_.find(candidate) != taken_.end(); ++suffix)
      candidate = base + "_" + std::to_string(suffix);
    taken_.insert(candidate);
    return candidate;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  // Only asked whether it holds a text: hashed, as identities share long prefixes.
  std::unordered_set<std::string, Hash, std::equal_to<>> taken_;
};

}  // namespace hdl_engine::presentation
