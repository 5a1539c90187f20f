// The parser's state and its cursor functions: token tests, searches, spans and source slices.
#include "engine/syntax/parser.hpp"

#include <algorithm>
#include <utility>

#include "engine/syntax/cut.hpp"

namespace hdl_engine::syntax {

Parser::Parser(std::span<const lexer::Token> all_tokens, std::string_view source_text,
               lexer::Language source_language)
    : text(source_text), language(source_language) {
  // Counted first: the list is large, and growing it would copy it several times over.
  std::size_t significant = 0;
  for (const lexer::Token& token : all_tokens)
    significant += token.kind != lexer::Kind::comment && token.kind != lexer::Kind::space;
  tokens.reserve(significant);
  for (const lexer::Token& token : all_tokens)
    if (token.kind != lexer::Kind::comment && token.kind != lexer::Kind::space)
      tokens.push_back(token);

  // SystemVerilog keys are the token texts. VHDL words are folded once here; those that
  // fold to themselves are viewed in the text, the others in folded_, viewed once it is
  // complete.
  if (language != lexer::Language::vhdl) return;
  keys_.reserve(tokens.size());
  struct Folded {
    std::size_t index, offset, size;
  };
  std::vector<Folded> folded_at;
  for (const lexer::Token& token : tokens) {
    const std::string_view own = token.text();
    bool plain = true;
    bool ascii = true;
    if (token.kind == lexer::Kind::word && own.front() != '\\') {
      for (const char c : own) {
        if (c >= 'A' && c <= 'Z') plain = false;
        if (static_cast<unsigned char>(c) >= 0x80) plain = ascii = false;
      }
    }
    if (plain) {
      keys_.push_back(own);
      continue;
    }
    const std::size_t offset = folded_.size();
    if (ascii) {
      for (const char c : own)
        folded_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    } else {
      folded_ += token.key(language);
    }
    folded_at.push_back({keys_.size(), offset, folded_.size() - offset});
    keys_.emplace_back();
  }
  for (const Folded& f : folded_at)
    keys_[f.index] = std::string_view(folded_).substr(f.offset, f.size);
}

bool Parser::own_key(std::string_view what) {
  if (what.empty() || what.front() == '\\') return false;
  for (const char c : what)
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

Found Parser::find(std::size_t from, std::size_t to, std::string_view what) const {
  if (from >= to) return {false, from};
  const std::size_t bound = std::min(to, count());
  if (language == lexer::Language::vhdl && own_key(what)) {
    for (std::size_t i = from; i < bound; ++i)
      if (keys_[i] == what) return {true, i};
    return {false, to};
  }
  for (std::size_t i = from; i < bound; ++i)
    if (tokens[i].is(what, language)) return {true, i};
  return {false, to};
}

Found Parser::paired(std::size_t from, std::size_t to, std::string_view opening,
                     std::string_view closing) const {
  const std::size_t bound = std::min(to, count());
  std::int64_t open = 0;
  for (std::size_t i = from; i < bound; ++i) {
    const lexer::Token& token = tokens[i];
    if (token.is(opening, language)) {
      ++open;
    } else if (token.is(closing, language)) {
      if (open == 1) return {true, i};
      --open;
    }
  }
  return {false, to};
}

source::Span Parser::span(std::size_t from, std::size_t to) const {
  const std::size_t last = std::min(to, count());
  if (from >= last) {
    const std::uint64_t at_start =
        from < count() ? tokens[from].span.start : static_cast<std::uint64_t>(text.size());
    return {at_start, at_start};
  }
  return {tokens[from].span.start, tokens[last - 1].span.end};
}

std::string Parser::slice(std::size_t from, std::size_t to) const {
  return std::string(cut(text, span(from, to)));
}

bool Parser::assignment(std::size_t from, std::size_t to, const Guards& guards,
                        const CaseText& case_selector, const CaseText& case_value,
                        std::vector<model::Assignment>& out) const {
  const std::size_t end = std::min(to, count());
  std::size_t op = end;
  for (std::size_t i = from; i < end; ++i) {
    const lexer::Token& token = tokens[i];
    if (token.kind == lexer::Kind::op &&
        (token.text() == "<=" || token.text() == "=" || token.text() == ":=")) {
      op = i;
      break;
    }
  }
  if (op == end || op == from || op + 1 == end) return false;
  model::Assignment assignment;
  assignment.target = slice(from, op);
  assignment.value = slice(op + 1, end);
  assignment.op = std::string(tokens[op].text());
  assignment.span = span(from, end);
  assignment.value_span = span(op + 1, end);
  assignment.guards = guards;
  assignment.case_selector = case_selector;
  assignment.case_value = case_value;
  out.push_back(std::move(assignment));
  return true;
}

}  // namespace hdl_engine::syntax
