// The association helpers of instance edits, shared with bundle connections: how a named
// association, a name, a line break and a replaced span are written, and what a value may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::instances::edit {

// Whether the value (trimmed by the caller) is one complete expression that may stand as an
// actual: none, or the sentence that says what is wrong. An empty value passes only with
// `allow_empty` (port connections).
std::optional<std::string> validate_expression(std::string_view value, lexer::Language language,
                                               bool allow_empty);

// One named association: VHDL `name => value` ("open" for an empty value), SystemVerilog
// `.name(value)`.
std::string named(std::string_view name, std::string_view value, lexer::Language language);

// The name as it may be followed by punctuation: an escaped identifier ends at white space,
// so it gets one blank after it; any other name is unchanged.
std::string identifier(std::string_view name);

// The line break to write at the position: the kind nearest before it (the text's first
// character when nothing breaks a line before it), else the one the text uses elsewhere.
std::string_view newline(std::string_view text, std::uint64_t position);

// The text that replaces `span`: every comment token inside the span, each followed by the
// line break at its start, then the replacement, so that no comment is lost. `tokens` are
// the tokens of `text`.
std::string preserve_comments(std::string_view text, const lexer::TokenList& tokens,
                              source::Span span, std::string_view replacement);

}  // namespace hdl_engine::instances::edit
