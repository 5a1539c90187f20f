// Tokens: names, name matching and their JSON form.
#include "engine/lexer/token.hpp"

#include "engine/json/value.hpp"
#include "engine/lexer/names.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::lexer {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::word: return "word";
    case Kind::number: return "number";
    case Kind::string: return "string";
    case Kind::comment: return "comment";
    case Kind::space: return "space";
    case Kind::op: return "operator";
    case Kind::directive: return "directive";
    case Kind::error: return "error";
  }
  return "error";
}

bool same_identifier_slow(std::string_view a, std::string_view b) {
  return same_identifier(a, b, Language::vhdl);
}

std::string Token::key(Language language) const {
  return kind == Kind::word ? identifier_key(text(), language) : std::string(text());
}

bool Token::requires_binding_expansion(Language language) const {
  if (kind != Kind::directive) return false;
  if (language != Language::sv) return true;
  // The first white-space separated word; a directive token holds no white space today,
  // but the rule is about the word, not the token.
  const std::string_view all = text();
  std::size_t end = 0;
  while (end < all.size()) {
    std::size_t next = end;
    if (unicode::is_white_space(unicode::decode_utf8(all, next))) break;
    end = next;
  }
  return all.substr(0, end) != "`timescale";
}

json::Value Token::to_value() const {
  json::Value v = json::Value::object(4);
  v.set("id", id);
  v.set("kind", kind_name(kind));
  v.set("span", span.to_value());
  v.set("text", text());
  return v;
}

json::Value Token::list_to_value(const std::vector<Token>& tokens) {
  json::Value list = json::Value::array();
  list.as_array().reserve(tokens.size());
  for (const Token& token : tokens) list.push(token.to_value());
  return list;
}

json::Value LexStats::to_value() const {
  json::Value v = json::Value::object();
  v.set("reused", reused);
  v.set("scanned", scanned);
  v.set("total", total);
  return v;
}

json::Value TokenList::to_value() const { return Token::list_to_value(tokens_); }

}  // namespace hdl_engine::lexer
