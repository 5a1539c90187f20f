#include "engine/fsm/encoding/macros.hpp"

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

}  // namespace

std::map<std::string, std::string> object_macros(const lexer::TokenList& tokens,
                                                 std::uint64_t before, lexer::Language language) {
  std::map<std::string, std::string> out;
  if (language != lexer::Language::sv) return out;
  const std::string_view text = tokens.text();
  std::set<std::string> unsure;
  std::uint64_t body_end = 0;
  int depth = 0;
  bool all_unsure = false;
  bindings::scopes::any_token(tokens, [&](const lexer::Token& t) {
    if (t.span.start >= before) return true;
    // Macros used inside a body are expanded where the macro is used.
    if (t.span.start < body_end) return false;
    const std::string_view word = t.text();
    if (word == "`ifdef" || word == "`ifndef") {
      ++depth;
    } else if (word == "`endif") {
      if (depth > 0) --depth;
    } else if (word == "`undefineall" || word == "`include") {
      all_unsure = true;
      return true;
    } else if (word == "`define" || word == "`undef") {
      std::uint64_t p = t.span.end;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      const std::uint64_t name_start = p;
      if (p < text.size() && identifier_start(text[p]))
        while (p < text.size() && identifier_part(text[p])) ++p;
      if (p == name_start) return false;
      std::string use = "`" + std::string(text.substr(name_start, p - name_start));
      const std::uint64_t end = line_end(text, p);
      if (word == "`undef") {
        unsure.insert(std::move(use));
        return false;
      }
      body_end = end;
      std::string_view body = text.substr(p, end - p);
      while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
      while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
      const bool plain = depth == 0 && (p >= text.size() || text[p] != '(') && !body.empty() &&
                         (body.empty() || body.back() != '\\');
      if (!plain) {
        unsure.insert(std::move(use));
        return false;
      }
      const auto [at, added] = out.try_emplace(use, std::string(body));
      if (!added && at->second != body) unsure.insert(std::move(use));
    }
    return false;
  });
  // An included file or `undefineall may define or undefine any name.
  if (all_unsure) {
    out.clear();
    return out;
  }
  for (const std::string& name : unsure) out.erase(name);
  return out;
}

std::string macros_key(const lexer::TokenList& tokens, std::uint64_t before,
                       lexer::Language language) {
  std::string key;
  for (const auto& [use, body] : object_macros(tokens, before, language)) {
    key += use;
    key += '\n';
    key += body;
    key += '\n';
  }
  return key;
}

}  // namespace hdl_engine::fsm::encoding
