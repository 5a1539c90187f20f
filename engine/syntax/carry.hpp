// Copying an outline over an older copy of the document's outline, taking over what is the same.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/model/syntax_graph.hpp"
#include "engine/syntax/taken_unit.hpp"

namespace hdl_engine::syntax {

// Makes `older` equal to `outline`. A region of `older` that carries the read stamp of a
// region of `outline` is the same read of the same text, apart from where it stands, its name
// and what name resolution wrote into it: it is taken over with those set instead of being
// copied. Everything else is copied into the storage `older` already has.
// With `views`, the resolved views of instance regions copied over at their own place are
// moved into it first, by region id.
// With `whole_units`, the units the outline's parse took over whole from the parse `older`
// was last carried from (nothing moved since): their declarations are moved by the unit's
// shift without being compared one by one. Gives how many units were carried so.
std::size_t carry_over(const model::SyntaxGraph& outline, model::SyntaxGraph& older,
                       instances::ViewsById* views = nullptr,
                       const std::vector<TakenUnit>* whole_units = nullptr);

}  // namespace hdl_engine::syntax
