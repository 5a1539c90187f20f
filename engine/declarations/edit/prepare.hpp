// A declaration type edit: the source edits that give one declared name a new type, verified.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/declarations/edit/type_edit.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::declarations::edit {

// The edits (ascending, non-overlapping byte spans of `text`) that change the type and
// per-name dimensions of the declared name the edit points at, or the sentence that says why
// not. None when nothing changes. `tokens` and `modules` are the parse of `text`. The edited
// text is parsed again before the edits are answered: the unit, the other declarations, the
// name's initial value and every comment must come through unchanged.
Result<std::vector<presentation::SourceEdit>> prepare(std::string_view text,
                                                      const lexer::TokenList& tokens,
                                                      std::span<const model::Module> modules,
                                                      lexer::Language language,
                                                      const TypeEdit& edit);

}  // namespace hdl_engine::declarations::edit
