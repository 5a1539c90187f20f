#include "engine/fsm/encoding/macros.hpp"
#include "engine/fsm/encoding/macro_calls.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "engine/bindings/scopes.hpp"

namespace hdl_engine::fsm::encoding {
namespace {

bool identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool identifier_part(char c) { return identifier_start(c) || (c >= '0' && c <= '9') || c == '$'; }

// The end of the line the offset stands on (before its CR LF or LF).
std::uint64_t line_end(std::string_view text, std::uint64_t from) {
  std::uint64_t i = from;
  while (i < text.size() && text[i] != '\n') ++i;
  while (i > from && text[i - 1] == '\r') --i;
  return i;
}

std::uint64_t after_blanks(std::string_view text, std::uint64_t p) {
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  return p;
}

// The macro name a directive names after its keyword, and where it ends; empty for none.
std::pair<std::string_view, std::uint64_t> directive_name(std::string_view text,
                                                          std::uint64_t from) {
  const std::uint64_t start = after_blanks(text, from);
  std::uint64_t p = start;
  if (p < text.size() && identifier_start(text[p]))
    while (p < text.size() && identifier_part(text[p])) ++p;
  return {text.substr(start, p - start), p};
}

// The file name an include directive writes, or none when it is not one quoted name.
std::optional<std::string> include_name(std::string_view text, std::uint64_t from) {
  const std::uint64_t p = after_blanks(text, from);
  if (p >= text.size() || (text[p] != '"' && text[p] != '<')) return std::nullopt;
  const char close = text[p] == '"' ? '"' : '>';
  const std::uint64_t end = line_end(text, p + 1);
  const std::size_t q = text.substr(p + 1, end - p - 1).find(close);
  if (q == std::string_view::npos || q == 0) return std::nullopt;
  return std::string(text.substr(p + 1, q));
}

struct Reading {
  std::map<std::string, std::string> macros;
  bool certain = true;  // no include or `undefineall left what is defined open
  std::vector<std::string> nested;  // the includes read as names, when asked for
  std::set<std::string> unsure;
};

// `nested`: an unconditional include of a header not among `included` is noted by name in
// the reading's `nested` instead of leaving the reading uncertain.
Reading read_macros(const lexer::TokenList& tokens, std::uint64_t before,
                    const std::vector<model::Shared<model::IncludedHeader>>& included,
                    bool nested = false) {
  Reading out;
  const std::string_view text = tokens.text();
  std::set<std::string>& unsure = out.unsure;
  std::uint64_t body_end = 0;
  // Open conditionals, innermost last: true for an include guard, whose text is read as
  // unconditional (the guard's name is defined nowhere before it, so the text is read).
  std::vector<bool> open;
  int depth = 0;  // the open conditionals that are no guard
  // A `ifndef G just read, until the next directive shows whether it is the `define G of a guard.
  std::string guard;
  bindings::scopes::any_token(tokens, [&](const lexer::Token& t) {
    if (t.span.start >= before) return true;
    // Macros used inside a body are expanded where the macro is used.
    if (t.span.start < body_end) return false;
    const std::string_view word = t.text();
    std::string pending = std::move(guard);
    guard.clear();
    if (word == "`ifdef" || word == "`ifndef") {
      open.push_back(false);
      ++depth;
      const auto [name, end] = directive_name(text, t.span.end);
      if (word == "`ifndef" && !name.empty()) {
        const std::string use = "`" + std::string(name);
        if (out.macros.count(use) == 0 && unsure.count(use) == 0) guard = std::string(name);
      }
    } else if (word == "`elsif" || word == "`else") {
      // A guard with another branch is no guard: what it defined was conditional after all.
      if (!open.empty() && open.back()) {
        out.certain = false;
        return true;
      }
    } else if (word == "`endif") {
      if (!open.empty()) {
        if (!open.back()) --depth;
        open.pop_back();
      }
    } else if (word == "`undefineall") {
      out.certain = false;
      return true;
    } else if (word == "`include") {
      const std::optional<std::string> name = include_name(text, t.span.end);
      const model::Shared<model::IncludedHeader>* header = nullptr;
      if (name && depth == 0)
        for (const auto& candidate : included)
          if (candidate->name == *name) header = &candidate;
      if (!header && nested && name && depth == 0) {
        out.nested.push_back(*name);
        return false;
      }
      if (!header) {
        out.certain = false;
        return true;
      }
      for (const auto& [use, body] : (*header)->macros) {
        const auto [at, added] = out.macros.try_emplace(use, body);
        if (!added && at->second != body) unsure.insert(use);
      }
    } else if (word == "`define" || word == "`undef") {
      const auto [name, p] = directive_name(text, t.span.end);
      if (name.empty()) return false;
      std::string use = "`" + std::string(name);
      const std::uint64_t end = line_end(text, p);
      if (word == "`undef") {
        unsure.insert(use + "(");
        unsure.insert(std::move(use));
        return false;
      }
      body_end = end;
      std::string_view body = text.substr(p, end - p);
      while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
      while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
      // The guard's own `define G, with nothing after the name: the conditional it closes
      // reads as the text around it.
      if (!pending.empty() && name == pending && body.empty() && !open.empty()) {
        open.back() = true;
        --depth;
      }
      const bool certain = depth == 0 && !body.empty() && body.back() != '\\';
      // A macro with arguments, its "(" right after the name: kept by its use and "(" with
      // its formals' text, the ")" and its body, for expanding where a constant calls it.
      const bool function = p < text.size() && text[p] == '(';
      const std::string other = function ? use : use + "(";
      if (function) use += '(';
      if (!certain || (function && body.size() < 2)) {
        unsure.insert(std::move(use));
        return false;
      }
      if (function) body.remove_prefix(1);
      // A name defined both with and without arguments is neither for certain.
      if (out.macros.count(other) > 0) {
        unsure.insert(other);
        unsure.insert(use);
      }
      const auto [at, added] = out.macros.try_emplace(use, std::string(body));
      if (!added && at->second != body) unsure.insert(std::move(use));
    }
    return false;
  });
  // An included file or `undefineall may define or undefine any name.
  if (!out.certain) {
    out.macros.clear();
    return out;
  }
  for (const std::string& name : unsure) out.macros.erase(name);
  return out;
}

}  // namespace

std::map<std::string, std::string> object_macros(
    const lexer::TokenList& tokens, std::uint64_t before, lexer::Language language,
    const std::vector<model::Shared<model::IncludedHeader>>& included) {
  if (language != lexer::Language::sv) return {};
  return read_macros(tokens, before, included).macros;
}

namespace {

// A formal used many times, called within itself, grows the text exponentially with the
// nesting: no constant a state code is read from comes near this size.
constexpr std::size_t kMaxExpandedSize = std::size_t{1} << 16;

std::vector<std::string_view> split_top(std::string_view text) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  parts.push_back(text.substr(from));
  for (std::string_view& part : parts) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  }
  return parts;
}

// A macro's body with each formal replaced by its actual, or none when the definition is not
// one this reading takes (default values, token pasting, stringification, a formal count the
// call does not match).
std::optional<std::string> substituted(std::string_view definition,
                                       const std::vector<std::string_view>& actuals) {
  const std::size_t close = definition.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> formals = split_top(definition.substr(0, close));
  std::string_view body = definition.substr(close + 1);
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
  if (body.empty() || formals.size() != actuals.size() ||
      body.find("``") != std::string_view::npos || body.find("`\"") != std::string_view::npos)
    return std::nullopt;
  for (std::string_view formal : formals) {
    if (formal.empty() || !identifier_start(formal.front())) return std::nullopt;
    for (char c : formal)
      if (!identifier_part(c)) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < body.size();) {
    if (!identifier_start(body[i]) || (i > 0 && (identifier_part(body[i - 1]) || body[i - 1] == '`' ||
                                                 body[i - 1] == '\''))) {
      out += body[i++];
      continue;
    }
    std::size_t end = i;
    while (end < body.size() && identifier_part(body[end])) ++end;
    const std::string_view word = body.substr(i, end - i);
    const auto formal = std::find(formals.begin(), formals.end(), word);
    if (formal != formals.end()) {
      out += '(';
      out += actuals[static_cast<std::size_t>(formal - formals.begin())];
      out += ')';
      if (out.size() > kMaxExpandedSize) return std::nullopt;
    } else {
      out += word;
    }
    i = end;
  }
  return out;
}

// Macro nesting in constant expressions is shallow; deeper is taken for a loop.
constexpr int kMaxExpansion = 8;

// The text with every call expanded, or none when a call cannot be; `expanded` tells whether
// there was one.
std::optional<std::string> expand(std::string_view text,
                                  const std::map<std::string, std::string>& macros, int depth,
                                  bool& expanded) {
  std::string out;
  expanded = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '`' || i + 1 >= text.size() || !identifier_start(text[i + 1])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && identifier_part(text[end])) ++end;
    const std::size_t open = after_blanks(text, end);
    const auto macro = open < text.size() && text[open] == '('
                           ? macros.find(std::string(text.substr(i, end - i)) + "(")
                           : macros.end();
    if (macro == macros.end()) {
      out += text.substr(i, end - i);
      i = end;
      continue;
    }
    int nesting = 0;
    std::size_t close = open;
    for (; close < text.size(); ++close) {
      if (text[close] == '(' || text[close] == '[' || text[close] == '{') ++nesting;
      if (text[close] == ')' || text[close] == ']' || text[close] == '}') --nesting;
      if (nesting == 0) break;
    }
    if (close >= text.size() || depth >= kMaxExpansion) return std::nullopt;
    const std::optional<std::string> body =
        substituted(macro->second, split_top(text.substr(open + 1, close - open - 1)));
    if (!body) return std::nullopt;
    bool inner_expanded = false;
    const std::optional<std::string> inner = expand(*body, macros, depth + 1, inner_expanded);
    if (!inner) return std::nullopt;
    out += '(';
    out += *inner;
    out += ')';
    if (out.size() > kMaxExpandedSize) return std::nullopt;
    expanded = true;
    i = close + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> expand_macro_calls(std::string_view text,
                                              const std::map<std::string, std::string>& macros) {
  if (text.find('`') == std::string_view::npos) return std::nullopt;
  bool expanded = false;
  std::optional<std::string> out = expand(text, macros, 0, expanded);
  if (!expanded) return std::nullopt;
  return out;
}

std::string macros_key(const lexer::TokenList& tokens, std::uint64_t before,
                       lexer::Language language,
                       const std::vector<model::Shared<model::IncludedHeader>>& included) {
  std::string key;
  for (const auto& [use, body] : object_macros(tokens, before, language, included)) {
    key += use;
    key += '\n';
    key += body;
    key += '\n';
  }
  return key;
}

std::optional<HeaderReading> header_reading(const lexer::TokenList& tokens,
                                            lexer::Language language) {
  if (language != lexer::Language::sv) return std::nullopt;
  const bool defines = bindings::scopes::any_token(tokens, [](const lexer::Token& t) {
    return t.text() == "`define" || t.text() == "`include";
  });
  if (!defines) return std::nullopt;
  Reading reading = read_macros(tokens, tokens.text().size() + 1, {}, true);
  if (!reading.certain) return std::nullopt;
  for (const std::string& name : reading.unsure) reading.macros.erase(name);
  return HeaderReading{std::move(reading.macros), std::move(reading.nested),
                       std::vector<std::string>(reading.unsure.begin(), reading.unsure.end())};
}

namespace {

// Headers nest a few levels in real projects; deeper chains are taken for a loop.
constexpr int kMaxNesting = 16;

bool compose(const HeaderReading& header, const ReadingLookup& find,
             std::vector<const HeaderReading*>& path, std::map<std::string, std::string>& out,
             std::set<std::string>& unsure) {
  if (path.size() > kMaxNesting) return false;
  for (const HeaderReading* on : path)
    if (on == &header) return false;
  path.push_back(&header);
  for (const auto& [use, body] : header.macros) {
    const auto [at, added] = out.try_emplace(use, body);
    if (!added && at->second != body) unsure.insert(use);
  }
  unsure.insert(header.unsure.begin(), header.unsure.end());
  for (const std::string& name : header.includes) {
    const HeaderReading* inner = find(name);
    if (!inner || !compose(*inner, find, path, out, unsure)) return false;
  }
  path.pop_back();
  return true;
}

}  // namespace

std::optional<std::map<std::string, std::string>> composed_macros(const HeaderReading& header,
                                                                  const ReadingLookup& find) {
  std::map<std::string, std::string> out;
  std::set<std::string> unsure;
  std::vector<const HeaderReading*> path;
  if (!compose(header, find, path, out, unsure)) return std::nullopt;
  for (const std::string& name : unsure) out.erase(name);
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> included_names(const lexer::TokenList& tokens,
                                                                  lexer::Language language) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  if (language != lexer::Language::sv) return out;
  const std::string_view text = tokens.text();
  bindings::scopes::any_token(tokens, [&](const lexer::Token& t) {
    if (t.text() == "`include")
      if (std::optional<std::string> name = include_name(text, t.span.end))
        out.emplace_back(t.span.start, std::move(*name));
    return false;
  });
  return out;
}

void include_headers(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                     lexer::Language language, const HeaderLookup& lookup) {
  for (model::Module& module : graph.modules) module.included.clear();
  if (graph.modules.empty() || !lookup) return;
  const auto names = included_names(tokens, language);
  if (names.empty()) return;
  // One record per header, shared by the units after it.
  std::vector<model::Shared<model::IncludedHeader>> headers;
  std::vector<std::uint64_t> places;
  for (const auto& [at, name] : names) {
    bool seen = false;
    for (const auto& header : headers) seen = seen || header->name == name;
    if (seen) continue;
    const std::map<std::string, std::string>* macros = lookup(name);
    if (!macros) continue;
    headers.emplace_back(model::IncludedHeader{name, *macros});
    places.push_back(at);
  }
  for (model::Module& module : graph.modules)
    for (std::size_t h = 0; h < headers.size(); ++h)
      if (places[h] < module.span.end) module.included.push_back(headers[h]);
}

}  // namespace hdl_engine::fsm::encoding
