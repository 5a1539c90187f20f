// The per-document memo of parsed regions, which lets unchanged regions be taken over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::syntax {

// A region as a parse produced it. Its text then is the text of its span in the cache's
// document text.
struct CachedRegion {
  model::Region region;
};

// A design unit as a parse produced it. Reading a unit depends on nothing but its own text,
// its significant tokens (their ids included) and the token or two after it, so while those
// are unchanged the unit reads as it did, shifted: its statements are not read again.
struct CachedUnit {
  // The unit with every span as that parse found it, without its regions.
  model::Module module;
  // Its regions in order: the instance regions whole, the others by id only, since their
  // records are the region entries of the same cache. Regions are large records, so the
  // others are not kept as empty ones.
  struct Slot {
    std::uint64_t id = 0;
    bool instance = false;
  };
  std::vector<Slot> slots;
  std::vector<model::Region> instances;
  // The outline diagnostics the unit added, in order.
  std::vector<model::Diagnostic> diagnostics;
  // The unit's significant tokens from its keyword on: ids and starts relative to the
  // keyword's start.
  struct Mark {
    std::uint64_t id = 0;
    std::uint64_t offset = 0;
  };
  std::vector<Mark> marks;
  // Token indices relative to the keyword: the unit end (its terminator, or the list's end)
  // and the index after the unit.
  std::size_t end = 0;
  std::size_t next = 0;
  // The significant tokens just after the unit, which the body loops may peek at.
  struct After {
    std::uint64_t id = 0;
    lexer::Kind kind = lexer::Kind::space;
    std::string text;
  };
  std::vector<After> after;
};

// Owned by the document; each parse replaces it whole.
struct RegionCache {
  // The document text the parse read. Every entry's text at that time is the text of its
  // span in it: one copy of the document instead of one string per region and unit.
  std::string text;
  // Keyed by region id (the region's first token id), which survives incremental re-lexing.
  std::map<std::uint64_t, CachedRegion> regions;
  // Keyed by the id of the unit keyword.
  std::map<std::uint64_t, CachedUnit> units;
};

// Adds delta to every span inside the region (not to its own span, which the caller sets).
void shift_region(model::Region& region, std::int64_t delta);
// Adds delta to every span of the unit, its regions' own spans included.
void shift_module(model::Module& module, std::int64_t delta);

}  // namespace hdl_engine::syntax
