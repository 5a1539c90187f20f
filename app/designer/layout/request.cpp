// The layout import request and token signatures.
#include "app/designer/layout/request.hpp"

#include "engine/lexer/lexer.hpp"

namespace hdl_app::designer::layout {

namespace json = hdl_engine::json;
namespace lexer = hdl_engine::lexer;

// Only world_origin may be left out, in which case it stays at (0, 0). The order of the table is
// also the order of values when a request arrives as an array, so new fields cannot be put in the
// middle without changing that form.
const json::RecordDesc& json_record(json::Tag<Request>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::path>("path", json::Presence::required),
      json::field<json::String, &Request::library>("library", json::Presence::required),
      json::field<json::String, &Request::design_path>("design_path", json::Presence::required),
      json::field<json::String, &Request::machine_uid>("machine_uid", json::Presence::required),
      json::field<json::F64, &Request::world_scale>("world_scale", json::Presence::required),
      json::field<json::Point, &Request::world_origin>("world_origin", json::Presence::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct Request", kFields, nullptr, nullptr, false};
  return kDesc;
}

hdl_engine::Result<Request> Request::from_json(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}

// In VHDL, "Signal A; -- note" gives the three entries "signal", "a" and ";".
Signature token_signature(std::string_view text, lexer::Language language) {
  const lexer::TokenList tokens = lexer::lex(std::string(text), language);
  Signature out;
  for (const lexer::Token& token : tokens) {
    if (!lexer::significant(token)) continue;
    SignatureToken& kept = out.emplace_back();
    kept.kind = token.kind;
    // The text is copied because the token list is local and ends with this function, while the
    // signature is returned.
    kept.text = std::string(token.text());
    // VHDL words are the same in either case; only ASCII letters fold.
    if (language == lexer::Language::vhdl && token.kind == lexer::Kind::word)
      for (char& c : kept.text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_tokens(const Signature& a, const Signature& b) { return a == b; }

// Walks both lists side by side without building signatures. Its folding must stay the same as in
// token_signature, or the two overloads would disagree on the same texts.
bool same_tokens(const lexer::TokenList& a, const lexer::TokenList& b, lexer::Language language) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto x = a.begin();
  auto y = b.begin();
  while (true) {
    while (x != a.end() && !lexer::significant(*x)) ++x;
    while (y != b.end() && !lexer::significant(*y)) ++y;
    // Reached after trailing comments and white space are skipped, so the texts match only if both
    // have run out together.
    if (x == a.end() || y == b.end()) return x == a.end() && y == b.end();
    const lexer::Token s = *x;
    const lexer::Token t = *y;
    if (s.kind != t.kind) return false;
    const std::string_view p = s.text();
    const std::string_view q = t.text();
    // Equal lengths are needed before the loop below, which indexes both texts with one counter.
    if (p.size() != q.size()) return false;
    // Only words fold; a VHDL token of another kind must match exactly, case included.
    if (language == lexer::Language::vhdl && s.kind == lexer::Kind::word) {
      for (std::size_t i = 0; i < p.size(); ++i)
        if (fold(p[i]) != fold(q[i])) return false;
    } else if (p != q) {
      return false;
    }
    ++x;
    ++y;
  }
}

}  // namespace hdl_app::designer::layout
