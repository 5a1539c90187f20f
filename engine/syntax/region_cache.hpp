// The per-document memo of parsed regions, which lets unchanged regions be taken over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::syntax {

// A region as a parse produced it, with the document text of its span at that time.
struct CachedRegion {
  model::Region region;
  std::string text;
};

// Keyed by region id (the region's first token id), which survives incremental re-lexing.
// Owned by the document; each parse replaces it whole.
using RegionCache = std::map<std::uint64_t, CachedRegion>;

// Adds delta to every span inside the region (not to its own span, which the caller sets).
void shift_region(model::Region& region, std::int64_t delta);

}  // namespace hdl_engine::syntax
