// The per-document memo of the last parse, which lets unchanged units and regions be taken over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"
#include "engine/syntax/significant.hpp"
#include "engine/syntax/taken_unit.hpp"

namespace hdl_engine::syntax {

// Storage that a parse no longer needs once the next has read it, which the parse after that
// writes its lists of one entry per token into rather than into fresh memory. A copy has none.
struct ParseRoom {
  struct Free {
    void operator()(std::string_view* keys) const;
  };
  ParseRoom() = default;
  ParseRoom(const ParseRoom&) {}
  ParseRoom& operator=(const ParseRoom&) { return *this; }
  ParseRoom(ParseRoom&&) noexcept = default;
  ParseRoom& operator=(ParseRoom&&) noexcept = default;

  SignificantTokens::Room tokens;
  std::unique_ptr<std::string_view[], Free> keys;
  std::size_t key_capacity = 0;
};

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

// One step of a unit's body loop: where it began, what it read, and the loop's state before it.
// Token indices are relative to the unit keyword; the counts are the lengths the unit's lists
// had before the step, its diagnostics counted from the first one its body added. The step's
// result depends on nothing but the tokens in [at - 2, reach] (an index at or past the list's
// end standing for the end itself) and that state, so a later parse whose tokens are the same
// there may take it over.
struct BodyMark {
  std::uint32_t at = 0;
  std::uint32_t reach = 0;
  std::uint32_t declarations = 0;
  std::uint32_t groups = 0;
  std::uint32_t regions = 0;
  std::uint32_t states = 0;
  std::uint32_t diagnostics = 0;
  // Type names the typedefs before it named (RegionCache::type_names), and the steps before
  // it that found the unit incomplete.
  std::uint32_t type_names = 0;
  std::uint32_t incomplete = 0;
  // VHDL: in the statement part. SystemVerilog: the generate blocks open, and whether the
  // item here is a generate branch's only one.
  bool statements = false;
  std::uint32_t blocks = 0;
  bool lone = false;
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
  // Its body steps: RegionCache::marks[first_mark, end_mark); none when the body was not
  // walked step by step. The names its typedefs gave, in order: RegionCache::type_names
  // [first_type_name, end_type_name). The unit's own diagnostics (before its body's), the
  // steps that found it incomplete, and the last token its interface read, relative to the
  // keyword (none read past the list: an index at or past it).
  std::size_t first_mark = 0;
  std::size_t end_mark = 0;
  std::size_t first_type_name = 0;
  std::size_t end_type_name = 0;
  std::size_t unit_diagnostics = 0;
  std::uint32_t incomplete = 0;
  std::size_t interface_reach = 0;
  bool marked = false;
  // VHDL: whether the end search read a package after a bare "end;" (to tell a package
  // declared in the unit from the next design unit), which reaches past the tokens near it.
  bool package_lookahead = false;
};

// Owned by the document; each parse replaces it whole.
struct RegionCache {
  // The token list the parse read, which holds the text of every span in `graph` and the
  // chunks of `runs`; and that text.
  lexer::TokenList list;
  std::string_view text;
  // The parse's result, which the document reads here rather than keeping a copy. The next
  // parse moves the units and regions it takes over out of it.
  model::SyntaxGraph graph;
  // Ordered by id.
  std::vector<CachedRegion> regions;
  std::vector<CachedUnit> units;
  // The units taken over whole from the parse before, in module order.
  std::vector<TakenUnit> taken;
  // The parse's significant tokens, for their ids, kinds and spans, and where they came from.
  SignificantTokens tokens;
  std::vector<BodyMark> marks;
  std::vector<std::string> type_names;
  ParseRoom room;
};

// Adds delta to every span inside the region (not to its own span, which the caller sets).
void shift_region(model::Region& region, std::int64_t delta);
// Adds delta to every span of the unit, its regions' own spans included.
void shift_module(model::Module& module, std::int64_t delta);
// The same for the parts of a unit: one record with all its spans.
void shift_span(source::Span& span, std::int64_t delta);
void shift_group(declarations::Group& group, std::int64_t delta);
void shift_whole_region(model::Region& region, std::int64_t delta);
void shift_interface(instances::Definition& definition, std::int64_t delta);

}  // namespace hdl_engine::syntax
