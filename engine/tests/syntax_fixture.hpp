// Test fixture: a text lexed into a parser, and a stand-in for the outline's declaration forms.
#pragma once

#include <string>
#include <utility>

#include "engine/declarations/brackets.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/syntax/parser.hpp"

namespace hdl_engine::testing {

// Owns the token list the parser's tokens point into.
class Parsed {
 public:
  // The parser is built from the member `list_`, so the list has to be complete first. Members are
  // initialised in declaration order, not in the order written here, so `list_` must stay declared
  // above `parser_`.
  Parsed(std::string text, lexer::Language language)
      : list_(lexer::lex(std::move(text), language)),
        parser_(list_, language) {}
  // A copied parser would still point into the tokens of the original. Declaring these also
  // suppresses the implicit moves, so a Parsed stays where it was built.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  syntax::Parser& parser() { return parser_; }
  const lexer::TokenList& list() const { return list_; }

 private:
  lexer::TokenList list_;
  syntax::Parser parser_;
};

inline bool any_of_words(const syntax::Parser& p, std::size_t i,
                         std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (p.is(i, w)) return true;
  return false;
}

// The first unit of the text with its declarations and groups, read the way the outline's
// unit loop reads them (only its declaration forms; typedef names come from the caller).
inline model::Module read_unit(syntax::Parser& p, const syntax::TypeNames& types = {}) {
  model::Module module;
  const std::size_t n = p.count();
  const bool vhdl = p.language == lexer::Language::vhdl;
  module.id = n > 0 ? p.tokens[0].id : 0;
  module.kind = p.word(0);
  module.name = p.word(1);
  module.span = p.span(0, n);
  module.complete = true;
  if (!vhdl) {
    const std::size_t e = p.find(0, n, "endmodule").index;
    // The first semicolon ends the module header: declarations before it are parameters or ports,
    // those after it belong to the body.
    const std::size_t h = p.find(0, e, ";").index;
    // Kept across iterations so that a port without its own direction can take over the last one
    // seen in the header.
    std::string direction;
    for (std::size_t a = 1; a < e;) {
      const bool keyword =
          any_of_words(p, a,
                       {"reg", "bit", "int", "wire", "byte", "time", "input", "inout", "logic",
                        "output", "integer", "longint", "shortint", "parameter", "localparam"}) ||
          types.count(p.word(a)) > 0;
      if (!keyword) {
        ++a;
        continue;
      }
      const bool parameter = any_of_words(p, a, {"parameter", "localparam"});
      if (a < h && any_of_words(p, a, {"input", "output", "inout"})) direction = p.word(a);
      // In `module m #(parameter W = 8)(input logic a); wire w; endmodule`, `parameter` gives a
      // parameter list, `input` a port list and `wire` the body.
      const declarations::Context context = a >= h      ? declarations::Context::body
                                            : parameter ? declarations::Context::parameter_list
                                                        : declarations::Context::port_list;
      // The returned index is where scanning resumes, so it must lie beyond `a` for the loop to
      // advance.
      a = p.sv_declaration(a, e, context, direction, types, module);
    }
    return module;
  }
  for (std::size_t a = 1; a < n;) {
    if (any_of_words(p, a, {"signal", "constant", "variable"})) {
      // `shared` comes before the keyword that was matched, so the declaration starts one token
      // earlier.
      const std::size_t first = a > 0 && p.is(a - 1, "shared") ? a - 1 : a;
      const std::size_t semicolon = p.find(a, n, ";").index;
      p.vhdl_declarations(first, semicolon, module, p.word(a), declarations::Context::body);
      a = semicolon + 1;
    } else if (any_of_words(p, a, {"port", "generic"}) && p.is(a + 1, "(")) {
      // Requiring the bracket directly after the word keeps `port map (` and `generic map (` out.
      const bool port = p.is(a, "port");
      const syntax::Found close = p.paired(a + 1, n, "(", ")");
      if (!close.found) return module;
      const std::span<const lexer::Token> inside = p.tokens.slice(a + 2, close.index);
      // Part positions count from the start of the slice, so a + 2 is added to turn them back into
      // token indices. Generics are recorded as constants.
      for (const declarations::Part& part : declarations::separated(inside, ";").parts)
        p.vhdl_declarations(
            a + 2 + part.first, a + 2 + part.end, module, port ? "port" : "constant",
            port ? declarations::Context::port_list : declarations::Context::parameter_list);
      // Continues behind the closing bracket, so a `signal` or `constant` written inside the group
      // is not read a second time as a body declaration.
      a = close.index + 1;
    } else {
      ++a;
    }
  }
  return module;
}

}  // namespace hdl_engine::testing
