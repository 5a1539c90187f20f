// The token view of the instance and interface readers: brackets, splits, names and texts.
#include "engine/instances/reader.hpp"

#include <algorithm>
#include <utility>

#include "engine/declarations/brackets.hpp"
#include "engine/syntax/directives_sv.hpp"
#include "engine/syntax/cut.hpp"

namespace hdl_engine::instances::parse {

std::size_t Reader::first_from(std::uint64_t position) const {
  // Tokens written on demand are found through their source, which knows where they lie.
  if (source_.first_from != nullptr)
    return std::min(source_.first_from(source_.owner, position), tokens_.size());
  return static_cast<std::size_t>(
      std::partition_point(tokens_.begin(), tokens_.end(),
                           [&](const lexer::Token& t) { return t.span.start < position; }) -
      tokens_.begin());
}

std::span<const lexer::Token> Reader::overlapping(source::Span span) const {
  std::size_t first = first_from(span.start);
  // A token that starts before the span may still reach into it.
  if (first > 0 && token(first - 1).span.end > span.start) --first;
  const std::size_t last = std::max(first, first_from(span.end));
  return tokens(first, last);
}

bool Reader::is(std::size_t index, std::string_view what) const {
  const lexer::Token* token = at(index);
  return token != nullptr && token->is(what, language_);
}

Closed Reader::close(std::size_t start, std::size_t limit) const {
  Closed closed;
  if (source_.write == nullptr) {
    closed = close(tokens_, start, limit);
  } else {
    // Over a growing prefix, written as it grows: a scan that stops inside a prefix stops
    // there over the whole list too.
    const std::size_t bound = std::min(limit, count());
    std::size_t reach = std::min(bound, start + 64);
    for (;;) {
      need(start, reach);
      closed = close(tokens_.first(reach), start, limit);
      if (reach == bound || closed.found || closed.index < reach) break;
      reach = std::min(bound, start + 2 * (reach - start));
    }
  }
  // Up to the closer, or up to the bound and the bound itself (the list's end when it ends
  // first).
  if (start < limit) touch(std::min(closed.index, std::min(limit, count())));
  return closed;
}

Closed Reader::close(std::span<const lexer::Token> tokens, std::size_t start, std::size_t limit) {
  const std::size_t bound = std::min(limit, tokens.size());
  if (start >= bound) return {false, start >= limit ? start : limit};
  const declarations::Paired match = declarations::paired(tokens.first(bound), start);
  if (!match.found && match.index >= bound) return {false, limit};
  return {match.found, match.index};
}

std::size_t Reader::separator_from(std::size_t i, std::size_t end,
                                   std::string_view separator) const {
  const std::size_t bound = std::min(end, count());
  const std::size_t first = i;
  while (i < bound) {
    const lexer::Token& token = this->token(i);
    if (declarations::is_opener(token)) {
      const Closed closed = close(i, end);
      if (closed.found) {
        i = closed.index + 1;
        continue;
      }
    }
    if (token.is(separator, language_)) {
      touch(i);
      return i;
    }
    ++i;
  }
  // Up to the bound and the bound itself (the list's end when it ends first).
  if (first < end) touch(std::min(end, count()));
  return std::max(i, bound);
}

std::vector<Range> Reader::parts(std::size_t start, std::size_t end,
                                 std::string_view separator) const {
  std::vector<Range> out;
  if (start >= end) return out;
  // Lists are short: one allocation instead of one per doubling.
  out.reserve(8);
  const std::size_t bound = std::min(end, count());
  std::size_t first = start;
  for (std::size_t i = separator_from(start, end, separator); i < bound;
       i = separator_from(i + 1, end, separator)) {
    out.push_back({first, i});
    first = i + 1;
  }
  out.push_back({first, end});
  return out;
}

std::optional<std::size_t> Reader::top(std::size_t start, std::size_t end,
                                       std::string_view separator) const {
  // The first place parts would split at.
  const std::size_t at = separator_from(start, end, separator);
  if (at >= std::min(end, count())) return std::nullopt;
  return at;
}

std::string Reader::name(std::size_t index) const {
  const lexer::Token* token = at(index);
  return token != nullptr ? token->key(language_) : std::string();
}

source::Span Reader::span(std::size_t start, std::size_t end) const {
  const std::size_t last = std::min(end, count());
  touch(start >= last ? start : end > count() ? count() : end - 1);
  if (start >= last) {
    const std::uint64_t at_start =
        start < count() ? token(start).span.start : static_cast<std::uint64_t>(text_.size());
    return {at_start, at_start};
  }
  return {token(start).span.start, token(last - 1).span.end};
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

source::Span Reader::contents(std::size_t open, std::size_t close) const {
  if (count() == 0) return {};
  const std::uint64_t tail = token(count() - 1).span.end;
  const std::uint64_t from = open < count() ? token(open).span.end : tail;
  const std::uint64_t to = close < count() ? token(close).span.start : tail;
  return {from, std::max(from, to)};
}

std::optional<std::vector<Association>> Reader::associations(std::size_t start,
                                                            std::size_t end) const {
  std::vector<Association> out;
  const bool vhdl = language_ == lexer::Language::vhdl;
  // Conditional directives between the associations (`ifdef USE_POWER_PINS .vccd1(vccd1),
  // `endif) belong to no association: each is read without them. Of the arms of one
  // conditional (`ifdef FAST .a(a1), `else .a(a2), `endif) the first that connects a port
  // connects it, and the first that lists ports in order lists them: what a later arm says
  // again is one choice of the same connection, never a second one.
  struct Arms {
    std::vector<std::string> before;  // ports named in the earlier arms
    std::vector<std::string> now;
    bool later = false;
  };
  std::vector<Arms> open;
  const auto named_before = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // The tokens a directive at `i` takes: 0 when it is none that chooses connections.
  const auto directive_size = [&](std::size_t i) -> std::size_t {
    const lexer::Token* t = at(i);
    if (t == nullptr || t->kind != lexer::Kind::directive) return 0;
    const std::string_view w = t->text();
    if (w == "`else" || w == "`endif") return 1;
    return syntax::sv_macro_directive_size(*t, at(i + 1)) == 2 ? 2 : 0;
  };
  const auto follow = [&](std::size_t i) {
    const std::string_view w = at(i)->text();
    if (w == "`ifdef" || w == "`ifndef") {
      open.emplace_back();
    } else if ((w == "`elsif" || w == "`else") && !open.empty()) {
      Arms& arms = open.back();
      arms.before.insert(arms.before.end(), arms.now.begin(), arms.now.end());
      arms.now.clear();
      arms.later = true;
    } else if (w == "`endif" && !open.empty()) {
      Arms arms = std::move(open.back());
      open.pop_back();
      if (!open.empty()) {
        std::vector<std::string>& outer = open.back().now;
        outer.insert(outer.end(), arms.before.begin(), arms.before.end());
        outer.insert(outer.end(), arms.now.begin(), arms.now.end());
      }
    }
  };
  // Whether an association is a later arm's choice of what an earlier arm connects.
  const auto again = [&](const std::optional<std::string>& name) {
    for (const Arms& arms : open)
      if (arms.later && (!name || named_before(arms.before, *name))) return true;
    return false;
  };
  // One association from tokens [g, h); false when the list is rejected.
  const auto read = [&](std::size_t g, std::size_t h) {
    Association association;
    std::size_t first = g;
    std::size_t last = h;
    std::size_t formal = h;
    if (vhdl) {
      if (const std::optional<std::size_t> arrow = top(g, h, "=>")) {
        if (*arrow != g + 1) return false;
        formal = g;
        first = *arrow + 1;
      }
    } else if (g < h && is(g, ".")) {
      if (h - g < 2) return false;
      formal = g + 1;
      if (h - g == 2) {
        association.implicit = true;
        first = g + 1;
      } else {
        if (!is(g + 2, "(")) return false;
        const Closed closed = close(g + 2, h);
        if (!closed.found || closed.index != h - 1) return false;
        first = g + 3;
        last = h - 1;
      }
    }
    if (formal < h) {
      association.name = name(formal);
      if (token(formal).kind == lexer::Kind::word) association.name_span = token(formal).span;
    }
    association.value = text(first, last);
    association.span = span(g, h);
    association.value_span = span(first, last);
    if (!open.empty()) {
      if (again(association.name)) return true;
      if (association.name) open.back().now.push_back(*association.name);
    }
    out.push_back(std::move(association));
    return true;
  };
  // Most lists hold no directive: their parts are read whole.
  // (The parts read every token of the list, which accounts for this scan's reach.)
  bool directives = false;
  if (!vhdl && start < std::min(end, count()))
    for (const lexer::Token& t : tokens(start, std::min(end, count())))
      if (t.kind == lexer::Kind::directive) {
        directives = true;
        break;
      }
  if (!directives) {
    for (const Range& part : parts(start, end, ","))
      if (!read(part.first, part.end)) return std::nullopt;
    return out;
  }
  // A part split at the conditional directives outside its brackets, in order: each item a
  // directive (its first token) or a piece of the part.
  struct Item {
    std::size_t first;
    std::size_t end;
    bool directive;
  };
  std::vector<Item> items;
  for (const Range& part : parts(start, end, ",")) {
    items.clear();
    bool directed = false;
    std::size_t from = part.first;
    for (std::size_t i = part.first; i < part.end;) {
      const lexer::Token* t = at(i);
      if (t == nullptr) break;
      if (declarations::is_opener(*t)) {
        const Closed closed = close(i, part.end);
        if (!closed.found) break;
        i = closed.index + 1;
        continue;
      }
      if (t->kind == lexer::Kind::directive) {
        const std::size_t n = directive_size(i);
        if (n > 0 && i + n <= part.end) {
          if (i > from) items.push_back({from, i, false});
          items.push_back({i, i + n, true});
          i += n;
          from = i;
          directed = true;
          continue;
        }
      }
      ++i;
    }
    if (from < part.end || !directed) items.push_back({from, part.end, false});
    for (const Item& item : items) {
      if (item.directive) {
        follow(item.first);
      } else if (!read(item.first, item.end)) {
        return std::nullopt;
      }
    }
  }
  return out;
}

}  // namespace hdl_engine::instances::parse
