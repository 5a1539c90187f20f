// Association helpers: expression checks, named associations, line breaks and kept comments.
#include "engine/instances/edit/associations.hpp"

#include <vector>

#include "engine/declarations/brackets.hpp"
#include "engine/instances/reader.hpp"
#include "engine/lexer/lexer.hpp"

namespace hdl_engine::instances::edit {

namespace {

// Decides whether a text may stand as an actual and builds the text that instance edits write. The
// checks work on lexed tokens, not characters, and answer with a sentence for the user or with
// none. The writing helpers return new text and leave placing it to the caller, with comments
// inside a replaced span carried over on lines of their own. A token is stray when it may not
// stand outside brackets: a closer, an arrow, a comma or a single equals sign.
bool stray(const lexer::Token& token) {
  if (declarations::is_closer(token)) return true;
  if (token.kind != lexer::Kind::op) return false;
  const std::string_view text = token.text();
  return text == "=>" || text == "," || text == "=";
}

}  // namespace

std::optional<std::string> validate_expression(std::string_view value, lexer::Language language,
                                               bool allow_empty) {
  if (value.empty()) {
    if (allow_empty) return std::nullopt;
    return "Enter a parameter expression.";
  }
  const lexer::TokenList all = lexer::lex(std::string(value), language);
  std::vector<lexer::Token> tokens;
  for (const lexer::Token& token : all) {
    const bool refused = token.kind == lexer::Kind::comment ||
                         token.kind == lexer::Kind::directive ||
                         token.kind == lexer::Kind::error ||
                         (token.kind == lexer::Kind::op && token.text() == ";");
    // A line comment would swallow the parenthesis that named writes after the value, and a
    // semicolon would end the instantiation early.
    if (refused) return "Enter one complete HDL expression without statements or comments.";
    if (lexer::significant(token)) tokens.push_back(token);
  }
  if (tokens.empty()) return "Enter an HDL expression.";
  // A list in parentheses is no expression either, though its commas are not at the top.
  if (tokens.front().text() == "(") {
    // For "(a, b)" the first bracket closes at index 4 of 5 tokens and a comma lies between, so it
    // is refused. In "(a)+(b)" it closes at index 2 of 7, so the outer pair does not span the
    // value and this test does not apply.
    const parse::Closed closed = parse::Reader::close(tokens, 0, tokens.size());
    if (closed.found && closed.index + 1 == tokens.size() &&
        !declarations::separated(std::span(tokens).subspan(1, tokens.size() - 2), ",")
             .separators.empty())
      return "Enter one complete HDL expression, not an association list.";
  }
  for (std::size_t i = 0; i < tokens.size();) {
    if (declarations::is_opener(tokens[i])) {
      const parse::Closed closed = parse::Reader::close(tokens, i, tokens.size());
      if (!closed.found) return "Complete the brackets in the expression.";
      // Jumping past the whole group keeps the commas of a call such as f(a, b) from counting as a
      // list.
      i = closed.index + 1;
      continue;
    }
    // Paired closers were skipped above, so one met here has no opener. The value "a), .b(c" would
    // otherwise balance inside the written parentheses and add a second association.
    if (stray(tokens[i])) return "Enter one complete HDL expression, not an association list.";
    ++i;
  }
  return std::nullopt;
}

std::string named(std::string_view name, std::string_view value, lexer::Language language) {
  // The name needs no call to identifier here, since a blank follows it anyway.
  if (language == lexer::Language::vhdl)
    return std::string(name) + " => " + std::string(value.empty() ? "open" : value);
  return "." + identifier(name) + "(" + std::string(value) + ")";
}

std::string identifier(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out.front() == '\\') out += ' ';
  return out;
}

std::string_view newline(std::string_view text, std::uint64_t position) {
  // Positions past the end count as the end, and the search below looks only at characters before
  // the position.
  const std::size_t at = position < text.size() ? static_cast<std::size_t>(position) : text.size();
  std::size_t nearest = 0;
  if (at > 0) {
    const std::size_t last = text.find_last_of("\r\n", at - 1);
    if (last != std::string_view::npos) nearest = last;
  }
  if (nearest < text.size() && text[nearest] == '\r') {
    // The position may fall inside a pair: in "a\r\nb" at 2 the break found is the carriage
    // return, and looking one further keeps the pair whole.
    const bool pair = nearest + 1 < text.size() && text[nearest + 1] == '\n';
    return pair ? "\r\n" : "\r";
  }
  if (at >= 2 && text.substr(at - 2, 2) == "\r\n") return "\r\n";
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::string preserve_comments(std::string_view text, const lexer::TokenList& tokens,
                              source::Span span, std::string_view replacement) {
  std::string out;
  for (std::size_t i = tokens.first_from(span.start); i < tokens.size(); ++i) {
    const lexer::Token token = tokens[i];
    if (token.span.start >= span.end) break;
    // A comment reaching beyond the span is not copied, as part of it stays in the text.
    if (token.kind != lexer::Kind::comment || token.span.end > span.end) continue;
    out += token.text();
    // The break ends a line comment before the replacement: replacing "a // old" with "b" gives
    // "// old", a line break, then "b".
    out += newline(text, token.span.start);
  }
  out += replacement;
  return out;
}

}  // namespace hdl_engine::instances::edit
