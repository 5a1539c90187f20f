// The "assist" command: a question and its HDL context checked against fixed limits, sent
// to an AI agent on this computer, and the agent's answer checked before the page sees it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/commands/dispatch.hpp"
#include "desktop/net/http_client.hpp"
#include "engine/json/fwd.hpp"

namespace hdl_vorlen_desktop::ai {

inline constexpr std::uint64_t kPromptLimit = 65'536;
inline constexpr std::uint64_t kTextLimit = 2'097'152;
inline constexpr std::size_t kDiagnosticCount = 256;
inline constexpr std::uint64_t kDiagnosticLimit = 4'096;
// Above the largest answer the limits admit (a message and a proposal of 2 MiB, every
// character escaped), so an agent cannot fill memory within the time limit.
inline constexpr std::uint64_t kAnswerBodyLimit = 32ull * 1024 * 1024;

struct Request {
  std::optional<std::string> endpoint;
  std::string prompt;
  std::string language;
  std::string source;
  std::vector<std::string> diagnostics;
  std::optional<std::string> selection;
};

struct Proposal {
  std::string source;
};

struct Response {
  std::string message;
  std::optional<Proposal> proposal;
};

struct Exchange {
  std::chrono::milliseconds time_limit{90'000};
};

// The request object as the page sends it; a failure is the decode sentence.
hdl_engine::Result<Request> decode_request(const hdl_engine::json::Value& request);
// The agent's body, read leniently: unknown keys ignored, anything else amiss is none.
std::optional<Response> decode_response(std::string_view body);
std::string agent_request_json(const Request& request);
std::string response_json(const Response& response);

// The whole command past decoding: the reply object's text, or the sentence that refuses.
platform::Answer assist(platform::Http& http, const Request& request, const Exchange& exchange = {});

namespace commands {
platform::Answer assist(Desktop& desktop, const platform::CommandCall& call);
}  // namespace commands

}  // namespace hdl_vorlen_desktop::ai
