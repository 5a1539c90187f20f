// The HTTP client the desktop's network features share: one request in, its status and body
// (or why there is none) out, within a time limit and a bound on what is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hdl_vorlen_desktop::platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // For the whole exchange, from connecting until the last byte of the body.
  std::chrono::milliseconds time_limit{30'000};
  // Zero: within `time_limit` alone. Otherwise to connect, and without a byte coming.
  std::chrono::milliseconds connect_limit{0};
  std::chrono::milliseconds stall_limit{0};
  // Redirects followed at most, and only to https; zero: a redirect is an answer.
  int redirects = 0;
  // Bytes of the answer's body read at most; a longer body is not read whole.
  std::uint64_t body_limit = 64 * 1024;
  // When set, the body goes here piece by piece as it comes, with the length the answer
  // announced (none when it announced none), and not into the answer; false stops the transfer.
  std::function<bool(std::string_view piece, std::optional<std::uint64_t> announced)> on_chunk;
};

struct HttpResult {
  enum class Outcome {
    answered,     // an answer's head came: `status`, and the body as far as it was read
    unreachable,  // no answer came: connection, name, TLS or the time limit; `error` says which
    unusable,     // the request was not made: the client could not start or refused the address
  };
  Outcome outcome = Outcome::unusable;
  std::string error;  // the client's own text, unless answered
  int status = 0;
  std::string body;
  // Set when the body was not read whole (too long, the time limit, the connection ended).
  std::optional<std::string> body_failure;
  bool body_too_long = false;  // longer than the limit, read or announced
};

class Http {
 public:
  virtual ~Http() = default;
  // Blocks the calling thread, never the main thread, until the exchange ends.
  virtual HttpResult send(const HttpRequest& request) = 0;
};

// The client on libcurl: https anywhere with the system's trusted certificates, plain http
// only to a loopback host; redirects are answers unless the request follows them.
class CurlHttp final : public Http {
 public:
  // `extra_trusted_pem`: a file of certificates trusted besides the system's, for tests.
  explicit CurlHttp(std::string extra_trusted_pem = {});
  HttpResult send(const HttpRequest& request) override;

 private:
  std::string extra_trusted_pem_;
};

// The client every network feature of the running program uses.
Http& process_http();

// Sets up the TLS library once for the whole process; the program calls it at start, and
// every client makes sure of it.
void start_http();

// The reason phrase of a status code after RFC 9110, "<unknown status code>" for others.
std::string_view reason_phrase(int status);

}  // namespace hdl_vorlen_desktop::platform
