// Building and writing reply envelopes.
#include "engine/workspace/reply.hpp"

#include <utility>

#include "engine/json/writer.hpp"

namespace hdl_engine {

json::Value reply_value(Result<json::Value> outcome) {
  json::Value out = json::Value::object();
  if (outcome.ok()) {
    out.set("ok", true);
    out.set("result", std::move(outcome).value());
  } else {
    out.set("error", outcome.error());
    out.set("ok", false);
  }
  return out;
}

std::string reply_text(Result<json::Value> outcome) {
  return json::to_string(reply_value(std::move(outcome)));
}

std::string error_reply_text(std::string_view message) {
  return reply_text(Error{std::string(message)});
}

// The keys in the order the tree would hold them: "ok" before "result".
void open_success_reply(std::string& out) { out.append("{\"ok\":true,\"result\":"); }

void close_success_reply(std::string& out) { out.push_back('}'); }

}  // namespace hdl_engine
