// Regrouping: selected blocks or statements of one unit, each with its own comments, moved
// together to the place of the first and wrapped in one new block.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/blocks/edit/grouping.hpp"
#include "engine/lexer/token.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::blocks::edit::regroup {

Result<std::vector<presentation::SourceEdit>> prepare(const Grouping& grouping,
                                                      std::string_view id, std::string_view name,
                                                      std::span<const source::Span> spans,
                                                      const std::optional<std::string>& parent);

// Nothing when [start, end) holds no pragma comment, directive or token error; else the
// sentence for the first of them.
std::optional<std::string> compiler_context(const lexer::TokenList& tokens, std::uint64_t start,
                                            std::uint64_t end);

// Each range widened by its own comments: the comment lines directly above it, and the
// comments on its last line with that line's break.
std::vector<source::Span> with_comments(const Grouping& grouping,
                                        std::span<const source::Span> ranges);

// Just after the last carriage return or line feed before the position; 0 when none.
std::uint64_t line_start(std::string_view text, std::uint64_t position);

// A comment's text without "//", "--" or "/*" in front and "*/" behind, trimmed.
std::string_view comment_body(std::string_view comment);

}  // namespace hdl_engine::blocks::edit::regroup
