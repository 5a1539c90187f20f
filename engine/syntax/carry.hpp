// Copying an outline over an older copy of the document's outline, taking over what is the same.
#pragma once

#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::syntax {

// Makes `older` equal to `outline`. A region of `older` that carries the read stamp of a
// region of `outline` is the same read of the same text, apart from where it stands, its name
// and what name resolution wrote into it: it is taken over with those set instead of being
// copied. Everything else is copied into the storage `older` already has.
// With `views`, the resolved views of instance regions copied over at their own place are
// moved into it first, by region id.
void carry_over(const model::SyntaxGraph& outline, model::SyntaxGraph& older,
                instances::ViewsById* views = nullptr);

}  // namespace hdl_engine::syntax
