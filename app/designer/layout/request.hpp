// What a layout import is asked for, and the significant tokens that guard executable HDL.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::layout {

// One import: the project, its library, the drawing as the library scan lists it, the
// machine (or "shape:" symbol) inside it, and where Designer's units land in the world.
struct Request {
  std::string path;
  std::string library;
  std::string design_path;
  std::string machine_uid;
  double world_scale = 0.0;
  std::pair<double, double> world_origin{0.0, 0.0};

  friend bool operator==(const Request&, const Request&) = default;

  // An object (unknown keys skipped) or an array of the values in this order.
  static hdl_engine::Result<Request> from_json(const hdl_engine::json::Value& value);
};

const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Request>);

// A token that counts for execution: its kind and its text (VHDL words in ASCII lower case).
struct SignatureToken {
  hdl_engine::lexer::Kind kind = hdl_engine::lexer::Kind::word;
  std::string text;

  friend bool operator==(const SignatureToken&, const SignatureToken&) = default;
};
using Signature = std::vector<SignatureToken>;

// The text's tokens without comments and white space.
Signature token_signature(std::string_view text, hdl_engine::lexer::Language language);
// Kind by kind and text by text.
bool same_tokens(const Signature& a, const Signature& b);
// The same comparison of two lexed texts' tokens, without comments and white space.
bool same_tokens(const hdl_engine::lexer::TokenList& a, const hdl_engine::lexer::TokenList& b,
                 hdl_engine::lexer::Language language);

}  // namespace hdl_app::designer::layout
