// Tokens: names, name matching and their JSON form.
#include "engine/lexer/token.hpp"

#include <algorithm>
#include <cstring>

#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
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

namespace {

// Appends a literal without its terminating zero.
template <std::size_t N>
char* put(char* p, const char (&literal)[N]) {
  std::memcpy(p, literal, N - 1);
  return p + N - 1;
}

char* put_u64(char* p, std::uint64_t n) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* d = end;
  do {
    *--d = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  const auto length = static_cast<std::size_t>(end - d);
  std::memcpy(p, d, length);
  return p + length;
}

bool needs_escape(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

}  // namespace

// Token lists are the bulk of every snapshot (dozens of bytes per source byte), so this loop
// fills a small buffer through a pointer and hands it on in blocks, instead of appending
// piece by piece; only a text that needs escaping goes through the general string writer.
void Token::list_write_json(std::string& out, const std::vector<Token>& tokens,
                            const json::Spill* spill) {
  // Everything but the text: comma, braces, keys, the longest kind, three 20-digit numbers.
  constexpr std::size_t kFixed = 128;
  constexpr std::size_t kBuffer = std::size_t{1} << 15;
  char buffer[kBuffer];
  char* p = buffer;
  auto flush = [&] {
    out.append(buffer, static_cast<std::size_t>(p - buffer));
    p = buffer;
    json::maybe_spill(out, spill);
  };
  out.push_back('[');
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    const std::string_view text = token.text();
    if (text.size() > kBuffer - kFixed || needs_escape(text)) {
      flush();
      if (i != 0) out.push_back(',');
      token.write_json(out);
      continue;
    }
    if (static_cast<std::size_t>(buffer + kBuffer - p) < kFixed + text.size()) flush();
    if (i != 0) *p++ = ',';
    p = put(p, "{\"id\":");
    p = put_u64(p, token.id);
    p = put(p, ",\"kind\":\"");
    const std::string_view kind = kind_name(token.kind);
    std::memcpy(p, kind.data(), kind.size());
    p += kind.size();
    p = put(p, "\",\"span\":{\"end\":");
    p = put_u64(p, token.span.end);
    p = put(p, ",\"start\":");
    p = put_u64(p, token.span.start);
    p = put(p, "},\"text\":\"");
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    p = put(p, "\"}");
  }
  flush();
  out.push_back(']');
}

void Token::write_json(std::string& out) const {
  out.append("{\"id\":");
  json::append_u64(out, id);
  out.append(",\"kind\":\"");
  out.append(kind_name(kind));
  out.append("\",\"span\":{\"end\":");
  json::append_u64(out, span.end);
  out.append(",\"start\":");
  json::append_u64(out, span.start);
  out.append("},\"text\":");
  json::append_quoted(out, text());
  out.push_back('}');
}

void LexStats::write_json(std::string& out) const {
  out.append("{\"reused\":");
  json::append_u64(out, reused);
  out.append(",\"scanned\":");
  json::append_u64(out, scanned);
  out.append(",\"total\":");
  json::append_u64(out, total);
  out.push_back('}');
}

json::Value LexStats::to_value() const {
  json::Value v = json::Value::object();
  v.set("reused", reused);
  v.set("scanned", scanned);
  v.set("total", total);
  return v;
}

const Chunk::Significant& Chunk::significant() const {
  std::call_once(significant_once_, [this] {
    std::size_t count = 0;
    for (const Token& token : tokens_)
      count += token.kind != Kind::comment && token.kind != Kind::space;
    significant_.tokens.reserve(count);
    for (const Token& token : tokens_) {
      if (token.kind == Kind::comment || token.kind == Kind::space) continue;
      if (token.kind == Kind::directive || token.kind == Kind::error) [[unlikely]]
        significant_.flagged.push_back(significant_.tokens.size());
      significant_.tokens.push_back(token);
    }
  });
  return significant_;
}

std::size_t TokenList::run_of(std::size_t i) const {
  const auto found = std::partition_point(runs_.begin(), runs_.end(),
                                          [i](const Run& run) { return run.end <= i; });
  return static_cast<std::size_t>(found - runs_.begin());
}

std::size_t TokenList::first_from(std::uint64_t position) const {
  const auto run = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) {
    return r.chunk->tokens()[r.last - 1].span.start + r.shift < position;
  });
  if (run == runs_.end()) return size_;
  const std::vector<Token>& own = run->chunk->tokens();
  const auto at = std::partition_point(
      own.begin() + static_cast<std::ptrdiff_t>(run->first),
      own.begin() + static_cast<std::ptrdiff_t>(run->last),
      [&](const Token& t) { return t.span.start + run->shift < position; });
  return run->begin() + static_cast<std::size_t>(at - own.begin()) - run->first;
}

void TokenList::copy(std::size_t from, std::size_t to, std::vector<Token>& out) const {
  out.clear();
  if (from >= to) return;
  out.reserve(to - from);
  const char* text = base();
  for (std::size_t r = run_of(from); r < runs_.size() && runs_[r].begin() < to; ++r) {
    const Run& run = runs_[r];
    const std::size_t a = run.first + (std::max(from, run.begin()) - run.begin());
    const std::size_t b = run.first + (std::min(to, run.end) - run.begin());
    const std::vector<Token>& own = run.chunk->tokens();
    const std::size_t at = out.size();
    out.insert(out.end(), own.begin() + static_cast<std::ptrdiff_t>(a),
               own.begin() + static_cast<std::ptrdiff_t>(b));
    if (run.direct(text)) continue;
    for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it) {
      it->span.start += run.shift;
      it->span.end += run.shift;
      it->data = text + it->span.start;
    }
  }
}

const std::vector<Token>& TokenList::tokens() const {
  static const std::vector<Token> kNone;
  if (runs_.empty()) return kNone;
  if (runs_.size() == 1 && runs_[0].first == 0 &&
      runs_[0].last == runs_[0].chunk->tokens().size() && runs_[0].direct(base()))
    return runs_[0].chunk->tokens();
  if (!flat_) {
    auto flat = std::make_shared<std::vector<Token>>();
    copy(0, size_, *flat);
    flat_ = std::move(flat);
  }
  return *flat_;
}

std::vector<Token> TokenList::overlapping(source::Span span) const {
  std::size_t from = first_from(span.start);
  if (from > 0 && (*this)[from - 1].span.end > span.start) --from;
  const std::size_t to = first_from(span.end);
  std::vector<Token> out;
  copy(from, std::max(from, to), out);
  return out;
}

json::Value TokenList::to_value() const { return Token::list_to_value(tokens()); }

}  // namespace hdl_engine::lexer
