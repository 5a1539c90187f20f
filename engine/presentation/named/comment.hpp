// The body of a comment token: the text metadata comments are read from.
#pragma once

#include <optional>
#include <string_view>

#include "engine/lexer/token.hpp"

namespace hdl_engine::presentation::named {

// A comment token's text without its markers ("//" or "--" in front, or "/*" and "*/"
// around), trimmed of Unicode white space; a view into the token's text. Nothing for any
// other token, and for a "/*" comment that is not closed.
std::optional<std::string_view> comment(const lexer::Token& token);

}  // namespace hdl_engine::presentation::named
