// Type and dimension texts from the user: their checks, and the normalized form they are compared in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/lexer/language.hpp"

namespace hdl_engine::declarations::edit {

// The longest type or dimension text accepted, in bytes.
inline constexpr std::size_t kFragmentBytes = 4096;

// Whether `text` stands on its own as a type (`per_name` false) or as one SystemVerilog
// per-name dimension (`per_name` true): none, or the sentence that says what is wrong.
std::optional<std::string> fragment(std::string_view text, lexer::Language language,
                                    bool per_name);

// The text's significant tokens (no comments, no white space), lexed in the language and
// joined with one space each: two texts that differ only in layout and comments give the same.
std::string normalized(std::string_view text, lexer::Language language);

}  // namespace hdl_engine::declarations::edit
