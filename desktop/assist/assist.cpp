// Checks run in a fixed order, so the page always sees the first thing that is wrong.
#include "desktop/assist/assist.hpp"

#include <cstdlib>

#include "app/files.hpp"
#include "desktop/assist/url.hpp"
#include "engine/json/messages.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_vorlen_desktop::ai {
namespace {

using hdl_engine::Error;
namespace json = hdl_engine::json;
namespace messages = hdl_engine::json::messages;

// Turns a page's question into one POST to an AI agent on this computer and turns the agent's
// answer into the reply text. The command entry point decodes the JSON request, then the main
// function checks sizes, picks and parses the address, sends the body and decodes what comes back.
// Decoding checks only shape and type; byte limits and blank text are checked later, in the main
// function. Nothing is shared between calls, and a failure at any step returns one sentence and
// ends the command.
bool blank(std::string_view text) { return hdl_engine::unicode::trim_white_space(text).empty(); }

std::string request_error(std::string reason) { return argument_error("request", "assist", reason); }

// A string or null field: absent and null are none.
std::optional<std::string> optional_text(const json::Value& object, std::string_view key, std::string& failure) {
  // An empty result has two meanings, so callers must look at failure before they treat the field
  // as absent.
  const json::Value* value = object.find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    failure = messages::invalid_type(messages::found(*value), "a string");
    return std::nullopt;
  }
  return value->as_string();
}

// False with failure still empty means the key is absent, and false with failure set means a wrong
// type. Null counts as a wrong type here, unlike in optional_text.
bool text_field(const json::Value& object, std::string_view key, std::string& out, std::string& failure) {
  const json::Value* value = object.find(key);
  if (!value) return false;
  if (!value->is_string()) {
    failure = messages::invalid_type(messages::found(*value), "a string");
    return false;
  }
  out = value->as_string();
  return true;
}

// Keys appear once each in a reply, whatever the agent repeats.
bool has_repeats(const json::Object& members) {
  for (std::size_t i = 0; i < members.size(); ++i)
    for (std::size_t j = i + 1; j < members.size(); ++j)
      if (members[i].key == members[j].key) return true;
  return false;
}

// Returns the first match, so has_repeats must have passed for the lookup to be unambiguous. The
// pointer refers into members and lives no longer than they do.
const json::Value* member(const json::Object& members, std::string_view key) {
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

}  // namespace

hdl_engine::Result<Request> decode_request(const json::Value& value) {
  if (!value.is_object()) return Error{request_error(messages::invalid_type(messages::found(value), "a map"))};
  Request request;
  // One failure string serves all the fields, so it is tested after each read and decoding stops
  // at the first bad field.
  std::string failure;
  request.endpoint = optional_text(value, "endpoint", failure);
  if (!failure.empty()) return Error{request_error(failure)};
  // The prompt is the one required field. An empty failure tells a missing key from a value of the
  // wrong type.
  if (!text_field(value, "prompt", request.prompt, failure))
    return Error{request_error(failure.empty() ? messages::missing_field("prompt") : failure)};
  // The result is ignored because an absent language or source is allowed and leaves the string
  // empty; only a wrong type is refused.
  text_field(value, "language", request.language, failure);
  if (!failure.empty()) return Error{request_error(failure)};
  text_field(value, "source", request.source, failure);
  if (!failure.empty()) return Error{request_error(failure)};
  // An absent list leaves diagnostics empty, while an explicit null is refused because it is not
  // an array.
  if (const json::Value* diagnostics = value.find("diagnostics")) {
    if (!diagnostics->is_array())
      return Error{request_error(messages::invalid_type(messages::found(*diagnostics), "a sequence"))};
    for (const auto& entry : diagnostics->as_array()) {
      if (!entry.is_string()) return Error{request_error(messages::invalid_type(messages::found(entry), "a string"))};
      request.diagnostics.push_back(entry.as_string());
    }
  }
  request.selection = optional_text(value, "selection", failure);
  if (!failure.empty()) return Error{request_error(failure)};
  return request;
}

std::optional<Response> decode_response(std::string_view body) {
  auto parsed = json::parse_content(body);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  // Refers into parsed, which has to outlive every lookup below.
  const json::Object& members = parsed.value().as_object();
  if (has_repeats(members)) return std::nullopt;
  Response response;
  const json::Value* message = member(members, "message");
  if (!message || !message->is_string()) return std::nullopt;
  response.message = message->as_string();
  // A null proposal is treated like an absent one. Any other value must be an object with a string
  // source, or the whole answer is dropped, message included.
  if (const json::Value* proposal = member(members, "proposal"); proposal && !proposal->is_null()) {
    if (!proposal->is_object()) return std::nullopt;
    const json::Object& fields = proposal->as_object();
    if (has_repeats(fields)) return std::nullopt;
    const json::Value* source = member(fields, "source");
    if (!source || !source->is_string()) return std::nullopt;
    response.proposal = Proposal{source->as_string()};
  }
  return response;
}

// Builds the agent's body with the keys of both objects in alphabetical order. The endpoint is
// left out, since it only decides where the request goes.
std::string agent_request_json(const Request& request) {
  json::Array diagnostics;
  diagnostics.reserve(request.diagnostics.size());
  for (const auto& d : request.diagnostics) diagnostics.emplace_back(d);
  json::Object context;
  context.push_back({"diagnostics", json::Value(std::move(diagnostics))});
  context.push_back({"language", json::Value(request.language)});
  // A missing selection is sent as an explicit null, so the agent finds the same four context keys
  // in each request.
  context.push_back({"selection", request.selection ? json::Value(*request.selection) : json::Value(nullptr)});
  context.push_back({"source", json::Value(request.source)});
  json::Object body;
  body.push_back({"context", json::Value(std::move(context))});
  body.push_back({"kind", json::Value("hdl-assistance")});
  body.push_back({"prompt", json::Value(request.prompt)});
  body.push_back({"protocol", json::Value(1)});
  std::string out;
  json::write(out, json::Value(std::move(body)));
  return out;
}

// Writes only the decoded fields, so extra keys in the agent's answer never reach the page.
// Without a proposal the key is left out rather than set to null.
std::string response_json(const Response& response) {
  std::string out = "{\"message\":";
  json::append_quoted(out, response.message);
  if (response.proposal) {
    out += ",\"proposal\":{\"source\":";
    json::append_quoted(out, response.proposal->source);
    out += '}';
  }
  out += '}';
  return out;
}

platform::Answer assist(platform::Http& http, const Request& request, const Exchange& exchange) {
  // Limits count bytes, not characters, so text beyond ASCII reaches them with fewer characters.
  if (blank(request.prompt) || request.prompt.size() > kPromptLimit) return Error{"Enter a prompt shorter than 64 KiB."};
  if (request.source.size() > kTextLimit) return Error{"The selected HDL context is larger than 2 MiB."};
  // Both limits together allow at most 256 × 4,096 bytes, which is 1 MiB of diagnostic text.
  bool diagnostics_fit = request.diagnostics.size() <= kDiagnosticCount;
  for (const auto& d : request.diagnostics) diagnostics_fit = diagnostics_fit && d.size() <= kDiagnosticLimit;
  if (!diagnostics_fit) return Error{"The diagnostic context is too large."};
  if (request.selection && request.selection->size() > kTextLimit) return Error{"The selected HDL range is too large."};

  std::string address;
  // An endpoint in the request wins over the environment variable; a blank one counts as not
  // given.
  if (request.endpoint && !blank(*request.endpoint)) {
    address = *request.endpoint;
  } else if (const char* variable = std::getenv("HDL_VORLEN_AI_URL"); variable && hdl_app::is_utf8(variable)) {
    address = variable;
  } else {
    return Error{"No local AI agent is configured. Set it in Settings → AI and retry."};
  }
  auto url = parse_url(address);
  if (!url) return Error{"The local AI endpoint URL is invalid."};
  if (url->scheme != "http" || (url->host != "localhost" && url->host != "127.0.0.1" && url->host != "[::1]"))
    return Error{"The AI endpoint must be an HTTP service on this computer."};

  platform::HttpRequest post;
  post.method = "POST";
  // The normalised address is sent rather than the typed text, so the request goes to the host
  // that was just checked.
  post.url = url->href_without_fragment;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = agent_request_json(request);
  post.time_limit = exchange.time_limit;
  // Two texts of 2 MiB with six bytes for each escaped byte need about 24 MiB, which fits under
  // this limit.
  post.body_limit = kAnswerBodyLimit;
  const platform::HttpResult result = http.send(post);
  // Transport outcomes are tested before the status, so that a request without an answer is
  // reported with its transport error.
  if (result.outcome == platform::HttpResult::Outcome::unusable)
    return Error{"The local AI client could not start: " + result.error};
  if (result.outcome == platform::HttpResult::Outcome::unreachable)
    return Error{"The local AI agent could not be reached: " + result.error};
  // Tested before body_failure, so an error status is reported as such even when its body could
  // not be read.
  if (result.status < 200 || result.status > 299)
    return Error{"The local AI agent returned HTTP " + std::to_string(result.status) + " " +
                 std::string(platform::reason_phrase(result.status)) + "."};
  if (result.body_failure) return Error{"The local AI agent returned an invalid response."};
  auto response = decode_response(result.body);
  if (!response) return Error{"The local AI agent returned an invalid response."};
  // The body limit covers the escaped JSON, so the decoded message and proposal are measured again
  // against the limit for a single text.
  if (blank(response->message) || response->message.size() > kTextLimit)
    return Error{"The local AI agent returned an empty or oversized answer."};
  if (response->proposal && response->proposal->source.size() > kTextLimit)
    return Error{"The local AI agent returned an oversized HDL proposal."};
  return response_json(*response);
}

namespace commands {

platform::Answer assist(Desktop& desktop, const platform::CommandCall& call) {
  // A missing argument becomes a default Value, which leaves decode_request to judge both cases.
  const json::Value* value = call.args.find("request");
  auto request = decode_request(value ? *value : json::Value());
  if (!request.ok()) return Error{request.error()};
  // No Exchange is passed, so the default time limit of 90 seconds applies.
  return ai::assist(desktop.http, request.value());
}

}  // namespace commands
}  // namespace hdl_vorlen_desktop::ai
