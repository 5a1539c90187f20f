// The body of a comment token: the text metadata comments are read from.
#include "engine/presentation/named/comment.hpp"

#include "engine/lexer/names.hpp"

namespace hdl_engine::presentation::named {

std::optional<std::string_view> comment(const lexer::Token& token) {
  if (token.kind != lexer::Kind::comment) return std::nullopt;
  const std::string_view text = token.text();
  const std::string_view head = text.substr(0, 2);
  if (head == "//" || head == "--") return lexer::trim_white_space(text.substr(2));
  if (head == "/*" && text.size() >= 4 && text.substr(text.size() - 2) == "*/")
    return lexer::trim_white_space(text.substr(2, text.size() - 4));
  return std::nullopt;
}

}  // namespace hdl_engine::presentation::named
