// The token view of the instance and interface readers: brackets, splits, names and texts.
#include "engine/instances/reader.hpp"

#include <algorithm>

#include "engine/declarations/brackets.hpp"
#include "engine/syntax/cut.hpp"

namespace hdl_engine::instances::parse {

bool Reader::is(std::size_t index, std::string_view what) const {
  const lexer::Token* token = at(index);
  return token != nullptr && token->is(what, language_);
}

Closed Reader::close(std::span<const lexer::Token> tokens, std::size_t start, std::size_t limit) {
  const std::size_t bound = std::min(limit, tokens.size());
  if (start >= bound) return {false, start >= limit ? start : limit};
  const declarations::Paired match = declarations::paired(tokens.first(bound), start);
  if (!match.found && match.index >= bound) return {false, limit};
  return {match.found, match.index};
}

std::vector<Range> Reader::parts(std::size_t start, std::size_t end,
                                 std::string_view separator) const {
  std::vector<Range> out;
  const std::size_t bound = std::min(end, count());
  if (start >= end) return out;
  std::size_t first = start;
  std::size_t i = start;
  while (i < bound) {
    const lexer::Token& token = tokens_[i];
    if (declarations::is_opener(token)) {
      const Closed closed = close(i, end);
      if (closed.found) {
        i = closed.index + 1;
        continue;
      }
    }
    if (token.is(separator, language_)) {
      out.push_back({first, i});
      first = i + 1;
    }
    ++i;
  }
  out.push_back({first, end});
  return out;
}

std::optional<std::size_t> Reader::top(std::size_t start, std::size_t end,
                                       std::string_view separator) const {
  const std::vector<Range> split = parts(start, end, separator);
  if (split.size() < 2) return std::nullopt;
  return split.front().end;
}

std::string Reader::name(std::size_t index) const {
  const lexer::Token* token = at(index);
  return token != nullptr ? token->key(language_) : std::string();
}

source::Span Reader::span(std::size_t start, std::size_t end) const {
  const std::size_t last = std::min(end, count());
  if (start >= last) {
    const std::uint64_t at_start =
        start < count() ? tokens_[start].span.start : static_cast<std::uint64_t>(text_.size());
    return {at_start, at_start};
  }
  return {tokens_[start].span.start, tokens_[last - 1].span.end};
}

std::string_view Reader::view(std::size_t start, std::size_t end) const {
  return syntax::cut(text_, span(start, end));
}

std::string Reader::text(std::size_t start, std::size_t end) const {
  return std::string(view(start, end));
}

source::Span Reader::contents(std::span<const lexer::Token> tokens, std::size_t open,
                              std::size_t close) {
  if (tokens.empty()) return {};
  const std::uint64_t tail = tokens.back().span.end;
  const std::uint64_t from = open < tokens.size() ? tokens[open].span.end : tail;
  const std::uint64_t to = close < tokens.size() ? tokens[close].span.start : tail;
  return {from, std::max(from, to)};
}

}  // namespace hdl_engine::instances::parse
