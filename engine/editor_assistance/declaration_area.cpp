// The declarative part of a unit: its own "begin", past the bodies of its subprograms.
#include "engine/editor_assistance/declaration_area.hpp"

#include <vector>

namespace hdl_engine::editor_assistance {

namespace {

// The unit's significant tokens, in order.
std::vector<lexer::Token> significant(const lexer::TokenList& tokens, source::Span span) {
  std::vector<lexer::Token> out;
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(span.start));
       it != tokens.end() && it->span.end <= span.end; ++it) {
    if (it->kind == lexer::Kind::comment || it->kind == lexer::Kind::space) continue;
    if (it->span.start >= span.start) out.push_back(*it);
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> declaration_area(const lexer::TokenList& tokens,
                                              const model::Module& module,
                                              lexer::Language language) {
  if (language != lexer::Language::vhdl) {
    if (module.regions.empty()) return std::nullopt;
    return module.regions.front().span.start;
  }
  const std::vector<lexer::Token> list = significant(tokens, module.span);
  auto word = [&](std::size_t i, const char* text) {
    return i < list.size() && list[i].kind == lexer::Kind::word && list[i].is(text, language);
  };
  // Per open subprogram body: whether its statements have begun.
  std::vector<bool> bodies;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool in_statements = !bodies.empty() && bodies.back();
    if (in_statements) {
      // Statements close their own constructs with "end if", "end case" or "end loop".
      if (word(i, "end") && !word(i + 1, "if") && !word(i + 1, "case") && !word(i + 1, "loop"))
        bodies.pop_back();
      continue;
    }
    if (word(i, "function") || word(i, "procedure")) {
      // The header runs to ";" (a declaration only) or "is" (a body, unless "is new").
      std::size_t depth = 0;
      std::size_t j = i + 1;
      for (; j < list.size(); ++j) {
        const std::string_view text = list[j].text();
        if (text == "(") ++depth;
        if (text == ")" && depth > 0) --depth;
        if (depth == 0 && (text == ";" || word(j, "is"))) break;
      }
      if (j >= list.size()) return std::nullopt;
      if (word(j, "is") && !word(j + 1, "new")) bodies.push_back(false);
      i = j;
      continue;
    }
    if (word(i, "begin")) {
      if (bodies.empty()) return list[i].span.start;
      bodies.back() = true;
    }
  }
  return std::nullopt;
}

}  // namespace hdl_engine::editor_assistance
