// Turning bundle edits into source edits: definitions stored in or removed from the scope's
// metadata record, and bundles connected to or disconnected from an instance's ports.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundles/bundle.hpp"
#include "engine/bundles/edit.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::bundles::edit {

using Edits = std::vector<presentation::SourceEdit>;

// The edits one bundle edit makes to `text` (whose tokens these are, derived to the end).
Result<Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                      std::span<const model::Module> modules,
                      std::span<const model::Graphic> views, lexer::Language language,
                      const Edit& edit);

// The stored element of a definition: the existing element (or an empty object) with "id",
// "name" and "members" set; each member continues the old member object it matches, so that
// keys unknown here survive.
json::Value merge(const json::Value* existing, const Definition& definition,
                  lexer::Language language);

// The edits that store `value` as the record of the scope [start, end): none when the existing
// record holds it already, its rewrite in place, or a new begin-end pair around the scope in
// the text's own line break.
Result<Edits> render_metadata(std::string_view text, lexer::Language language,
                              std::uint64_t start, std::uint64_t end, const json::Value& value,
                              const presentation::Annotation* existing);

}  // namespace hdl_engine::bundles::edit

namespace hdl_engine::bundles::connect {

// The connect and disconnect edits of `prepare`.
Result<edit::Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                            std::span<const model::Module> modules,
                            std::span<const model::Graphic> views, lexer::Language language,
                            const edit::Edit& edit);

}  // namespace hdl_engine::bundles::connect
