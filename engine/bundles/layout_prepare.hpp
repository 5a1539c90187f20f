// Turning a batch of bundle layout edits into rewrites of the scopes' metadata records.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/bundles/edit_prepare.hpp"
#include "engine/bundles/layout.hpp"

namespace hdl_engine::bundles::layout {

// Every edit of the batch applied to its scope's record, then each changed record rendered,
// in the order of the scopes' spans: all the edits, or the first failure's sentence alone.
Result<edit::Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                            std::span<const model::Module> modules,
                            std::span<const model::Graphic> views, lexer::Language language,
                            const std::vector<LayoutEdit>& edits);

}  // namespace hdl_engine::bundles::layout
