// The reply envelope: {"ok":true,"result":...} or {"error":"...","ok":false}, as compact text.
#pragma once

#include <string>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine {

json::Value reply_value(Result<json::Value> outcome);
std::string reply_text(Result<json::Value> outcome);
std::string error_reply_text(std::string_view message);
// A success envelope written around a result that is written straight to text: the opening
// goes before the result, the closing after it.
void open_success_reply(std::string& out);
void close_success_reply(std::string& out);

// The reply to a request whose handling threw (a bug, or memory running out): constant text,
// since making a string could throw again.
inline constexpr std::string_view kEngineFailureReply =
    R"({"error":"The engine failed while handling the request.","ok":false})";

}  // namespace hdl_engine
