// Block views: the view of one scope (a unit or a block) projected from the unit's structure
// view, child blocks shown as single nodes and signals crossing the boundary as ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/blocks/block.hpp"
#include "engine/model/graphic.hpp"

namespace hdl_engine::blocks {

// What every scope of one unit view looks things up in, built once per view so that a scope
// costs in proportion to what it holds: statement nodes by position, nodes by id, each
// node's edges, and the unit's state machines by position.
class ScopeIndex {
 public:
  // `machines`: the state-machine views of the unit. Both must outlive the index.
  ScopeIndex(const model::Graphic& view, std::span<const model::Graphic> machines);

  // The view of the unit (no scope block) or of one block; `children` are the blocks whose
  // parent is the scope block (for the unit: the top-level blocks), in source order.
  model::Graphic project(const Block* scope, std::span<const Block* const> children);

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  struct Machine {
    source::Span range;  // first process start to last process end
    std::size_t view = 0;
  };

  const model::Graphic& view_;
  std::span<const model::Graphic> machine_views_;
  std::vector<std::uint32_t> statements_;  // statement nodes, by span start
  std::vector<std::uint32_t> ports_;       // nodes whose kind is a port direction
  std::unordered_map<std::string_view, std::uint32_t> node_of_;
  std::vector<std::uint32_t> from_, to_;       // per edge: its end nodes, or none
  std::vector<std::uint32_t> incident_start_;  // per node: its edges in `incident_`
  std::vector<std::uint32_t> incident_;
  std::vector<std::uint32_t> drivers_, readers_;  // per node: edges into it and out of it
  std::vector<Machine> machines_;                 // by range start
  // Scratch of one projection, reset after it: per node, 1 + the index of its key among the
  // scope's keys (0: not a member of the scope).
  std::vector<std::uint32_t> key_;
};

// The view of one scope, as `ScopeIndex::project` makes it; `blocks` are the unit's blocks.
model::Graphic project_scope(const model::Graphic& view, const Block* scope,
                             std::span<const Block> blocks,
                             std::span<const model::Graphic> machines);

// Whether a node kind is a port direction of either language.
bool port_direction(std::string_view kind);

}  // namespace hdl_engine::blocks
