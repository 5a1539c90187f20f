// The layout import request and token signatures.
#include "app/designer/layout/request.hpp"

#include "engine/lexer/lexer.hpp"

namespace hdl_app::designer::layout {

namespace json = hdl_engine::json;
namespace lexer = hdl_engine::lexer;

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

Signature token_signature(std::string_view text, lexer::Language language) {
  const lexer::TokenList tokens = lexer::lex(std::string(text), language);
  Signature out;
  for (const lexer::Token& token : tokens) {
    if (!lexer::significant(token)) continue;
    SignatureToken& kept = out.emplace_back();
    kept.kind = token.kind;
    kept.text = std::string(token.text());
    // VHDL words are the same in either case; only ASCII letters fold.
    if (language == lexer::Language::vhdl && token.kind == lexer::Kind::word)
      for (char& c : kept.text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_tokens(const Signature& a, const Signature& b) { return a == b; }

}  // namespace hdl_app::designer::layout
