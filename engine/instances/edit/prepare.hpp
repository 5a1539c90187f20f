// Instance edits from a structure diagram: one parameter, one connection or a new instance,
// turned into source edits.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/instances/edit.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::instances::edit {

// The edits (ascending by span start) that make the change, or the sentence that says why
// not. `tokens` are all the tokens of `text` and `units` its resolved design units, `views`
// its views and `library` the project library's definitions. Replaced spans keep the comments
// they held; nothing else of the text is rewritten.
Result<std::vector<presentation::SourceEdit>> prepare(std::string_view text,
                                                      const lexer::TokenList& tokens,
                                                      std::span<const model::Module> units,
                                                      const std::vector<model::Graphic>& views,
                                                      std::span<const Definition> library,
                                                      lexer::Language language, const Edit& edit);

// A formal's or unit's name (a key) as the definition's source writes it.
std::string spelled(const Definition& definition, const std::string& key);

// The parameter or port edit on its own, and the insertion: what prepare calls.
Result<std::vector<presentation::SourceEdit>> prepare_binding(std::string_view text,
                                                              const lexer::TokenList& tokens,
                                                              std::span<const model::Module> units,
                                                              lexer::Language language,
                                                              const Edit& edit);
Result<std::vector<presentation::SourceEdit>> prepare_insert(std::string_view text,
                                                             const lexer::TokenList& tokens,
                                                             std::span<const model::Module> units,
                                                             const std::vector<model::Graphic>& views,
                                                             std::span<const Definition> library,
                                                             lexer::Language language,
                                                             const Edit::Insert& edit);

}  // namespace hdl_engine::instances::edit
