// The per-document memo of the last parse, which lets unchanged units and regions be taken over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::syntax {

// A process or continuous assignment of the cache's graph: graph.modules[unit].regions[index].
// Instance regions are not entered: they are always read again.
struct CachedRegion {
  // The region's first token, which survives incremental re-lexing.
  std::uint64_t id = 0;
  std::uint32_t unit = 0;
  std::uint32_t index = 0;
  // Moved into the next parse's graph: no longer in this one.
  bool taken = false;
};

// A design unit of the cache's graph, graph.modules[module]. Reading a unit depends on nothing
// but its own text, its significant tokens (their ids included) and the token or two after
// it, so while those are unchanged the unit reads as it did, shifted: its statements are not
// read again.
struct CachedUnit {
  // The unit keyword.
  std::uint64_t id = 0;
  std::uint32_t module = 0;
  bool taken = false;
  // The outline diagnostics the unit added: graph.diagnostics[first_diagnostic, end_diagnostic).
  std::size_t first_diagnostic = 0;
  std::size_t end_diagnostic = 0;
  // Its keyword's index in RegionCache::tokens.
  std::size_t keyword = 0;
  // Token indices relative to the keyword: the unit end (its terminator, or the list's end)
  // and the index after the unit.
  std::size_t end = 0;
  std::size_t next = 0;
};

// Owned by the document; each parse replaces it whole.
struct RegionCache {
  // The document text the parse read: the text of every span in `graph`.
  std::string text;
  // The parse's result, which the document reads here rather than keeping a copy. The next
  // parse moves the units and regions it takes over out of it.
  model::SyntaxGraph graph;
  // Ordered by id.
  std::vector<CachedRegion> regions;
  std::vector<CachedUnit> units;
  // The parse's significant tokens, for their ids, kinds and spans; their texts are read
  // in `text`, since the list they point into may be gone.
  std::vector<lexer::Token> tokens;
};

// Adds delta to every span inside the region (not to its own span, which the caller sets).
void shift_region(model::Region& region, std::int64_t delta);
// Adds delta to every span of the unit, its regions' own spans included.
void shift_module(model::Module& module, std::int64_t delta);

}  // namespace hdl_engine::syntax
