// Block views in derivation.
#include "engine/blocks/project.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "engine/blocks/block.hpp"
#include "engine/blocks/scope.hpp"
#include "engine/text/join.hpp"

namespace hdl_engine::blocks {

// Blocks are resolved once for the whole graph and sorted by unit and parent; then each structure
// view is indexed once and projected for the unit and for each of its blocks. Warnings are
// returned even when no block was accepted.
Projection project(const model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                   std::span<const presentation::Annotation> annotations,
                   const std::vector<model::Graphic>& views) {
  Projection out;
  Resolved resolved = resolve(graph.modules, tokens, annotations);
  out.warnings = std::move(resolved.warnings);
  if (resolved.blocks.empty()) return out;
  out.blocks = true;
  // The tables below keep pointers and string views into this vector, so it must not change until
  // the views are built.
  const std::vector<Block>& blocks = resolved.blocks;

  // Per unit its top-level blocks and all its blocks, per block its children; in source order.
  struct Unit {
    std::vector<const Block*> top;
    std::vector<std::size_t> blocks;
  };
  std::unordered_map<std::string, Unit> units;  // by structure view id
  std::unordered_map<std::uint64_t, Unit*> unit_of;
  // Pointers to the map's values stay valid while further units are inserted, since an unordered
  // map does not move its elements when it grows.
  for (const model::Module& module : graph.modules)
    unit_of.emplace(module.id, &units[text::join({"module:", std::to_string(module.id)})]);
  std::unordered_map<std::string_view, std::size_t> block_of;
  for (std::size_t i = 0; i < blocks.size(); ++i) block_of.emplace(blocks[i].id, i);
  std::vector<std::vector<const Block*>> children(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    // Both lookups throw on a missing key: a block's unit must be a module of this graph, and its
    // parent an accepted block.
    Unit& unit = *unit_of.at(block.unit);
    unit.blocks.push_back(i);
    if (block.parent)
      children[block_of.at(*block.parent)].push_back(&block);
    else
      unit.top.push_back(&block);
  }

  out.views.reserve(views.size() + blocks.size());
  for (std::size_t v = 0; v < views.size(); ++v) {
    const model::Graphic& view = views[v];
    if (view.kind != "structure") {
      out.views.push_back(view);
      continue;
    }
    auto unit = units.find(view.id);
    if (unit == units.end()) continue;
    // The unit's state-machine views follow its structure view.
    std::size_t end = v + 1;
    while (end < views.size() && views[end].kind != "structure") ++end;
    // Only the index looks ahead; the loop itself does not skip the machine views. For views S1,
    // M1, M2, S2 the index of S1 gets M1 and M2, and the output is S1, its block views, M1, M2,
    // S2.
    ScopeIndex index(view, std::span<const model::Graphic>(views).subspan(v + 1, end - v - 1));
    out.views.push_back(index.project(nullptr, unit->second.top));
    for (std::size_t b : unit->second.blocks)
      out.views.push_back(index.project(&blocks[b], children[b]));
  }
  return out;
}

std::vector<model::Diagnostic> project(const model::SyntaxGraph& graph,
                                       const lexer::TokenList& tokens,
                                       std::vector<model::Graphic>& views) {
  const presentation::Metadata metadata = presentation::annotations_with_spans(tokens.tokens());
  Projection projection = project(graph, tokens, metadata.annotations, views);
  // The caller's views are replaced only after the projection has finished reading them, and stay
  // as they are when no block was accepted.
  if (projection.blocks) views = std::move(projection.views);
  return std::move(projection.warnings);
}

}  // namespace hdl_engine::blocks
