// Type and dimension texts: lexed alone, their brackets balanced, nothing but the type.
#include "engine/declarations/edit/fragment.hpp"

#include <vector>

#include "engine/declarations/brackets.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::declarations::edit {
using lexer::significant;

std::optional<std::string> fragment(std::string_view text, lexer::Language language,
                                    bool per_name) {
  // The size is checked before any lexing and on the untrimmed text, so surrounding white space
  // counts towards the limit.
  if (text.size() > kFragmentBytes || lexer::trim_white_space(text).empty())
    return "Enter a nonempty HDL type or dimension of at most 4096 bytes.";

  const lexer::TokenList lexed = lexer::lex(std::string(text), language);
  std::vector<lexer::Token> tokens;
  bool foreign = false;
  for (const lexer::Token& token : lexed) {
    // Comments must be noticed here, because the filter below drops them and the later checks
    // would not see them.
    if (token.kind == lexer::Kind::comment || token.kind == lexer::Kind::directive ||
        token.kind == lexer::Kind::error)
      foreign = true;
    if (significant(token)) tokens.push_back(token);
  }
  if (tokens.empty() || foreign)
    return "The type or dimension must contain complete HDL syntax without comments or "
           "directives.";

  // A stack over the whole text is needed here, since paired stops at the closer of the first
  // group.
  std::vector<char> closers;
  for (const lexer::Token& token : tokens) {
    const std::string_view t = token.text();
    if (t == "(") {
      closers.push_back(')');
    } else if (t == "[") {
      closers.push_back(']');
    } else if (t == "{") {
      closers.push_back('}');
    } else if (t == ")" || t == "]" || t == "}") {
      if (closers.empty() || closers.back() != t[0])
        return "The HDL type or dimension has mismatched brackets.";
      closers.pop_back();
    } else if (closers.empty() && (t == ":=" || t == "," || t == ";" || t == "=")) {
      // These tokens are refused only outside brackets: the comma in t(a, b) passes, while the one
      // in logic, x does not.
      return "Enter only the type or dimension, not another declaration.";
    }
  }
  if (!closers.empty()) return "Complete the HDL type or dimension brackets.";

  if (per_name) {
    const bool one_range = language == lexer::Language::sv && tokens.front().text() == "[" &&
                           tokens.back().text() == "]" && [&] {
                             // The first bracket must close at the last token. [7:0][3:0] begins
                             // and ends correctly, but its first group closes at index 4 of ten
                             // tokens, so it is refused.
                             const Paired close = paired(tokens, 0);
                             return close.found && close.index + 1 == tokens.size();
                           }();
    // In VHDL one_range is always false, so every per-name dimension is refused there.
    if (!one_range) return "A per-name SystemVerilog dimension must contain one bracketed range.";
    return std::nullopt;
  }
  // Only the first token is examined: a bare [7:0] is refused as a type, but whether the named
  // type exists is not checked.
  if (tokens.front().kind != lexer::Kind::word) return "An HDL type must begin with its type name.";
  return std::nullopt;
}

std::string normalized(std::string_view text, lexer::Language language) {
  std::string out;
  if (text.empty()) return out;
  const lexer::TokenList lexed = lexer::lex(std::string(text), language);
  for (const lexer::Token& token : lexed) {
    if (!significant(token)) continue;
    // The space keeps neighbouring words apart, so unsigned int and unsignedint stay different.
    // Letter case is kept too, so texts that differ only in case compare as different, even in
    // VHDL.
    if (!out.empty()) out += ' ';
    out += token.text();
  }
  return out;
}

}  // namespace hdl_engine::declarations::edit
