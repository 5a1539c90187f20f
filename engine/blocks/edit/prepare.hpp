// Block edits from a structure diagram turned into source edits: create, rename, ungroup and
// regroup.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/blocks/edit.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::blocks::edit {

// `text` is the text `tokens` describe; `views` the document's derived views. Refused with
// one sentence while the document's metadata or blocks have any diagnostic.
Result<std::vector<presentation::SourceEdit>> prepare(std::string_view text,
                                                      const lexer::TokenList& tokens,
                                                      std::span<const model::Module> units,
                                                      const std::vector<model::Graphic>& views,
                                                      lexer::Language language, const Edit& edit);

}  // namespace hdl_engine::blocks::edit
