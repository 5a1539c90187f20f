// HTTP requests through libcurl, one easy handle per request.
#include "desktop/net/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace hdl_vorlen_desktop::platform {
namespace {

// What send shares with take_body while curl_easy_perform runs: libcurl hands this struct back
// with every piece of the body. The two flags record why the callback broke a transfer off, since
// libcurl itself reports both cases as the same write error. The pointers are borrowed from send's
// frame and hold only during that call.
struct Transfer {
  const HttpRequest* request;
  HttpResult* result;
  std::uint64_t received = 0;
  bool too_long = false;
  bool stopped = false;
  CURL* handle;
};

// Called by libcurl for each piece of the body. Returning anything other than the piece's length
// makes libcurl abort, which is how both refusals here work. A piece that would cross the limit is
// dropped whole: with a limit of 65536 and 60000 bytes received, a piece of 6000 ends the transfer
// and the body keeps its first 60000. Reaching the limit exactly is allowed.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.received + length > transfer.request->body_limit) {
    transfer.too_long = true;
    return 0;
  }
  transfer.received += length;
  if (transfer.request->on_chunk) {
    // libcurl reports -1 when the answer gave no length, so the total stays empty then.
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    std::optional<std::uint64_t> total;
    if (announced >= 0) total = static_cast<std::uint64_t>(announced);
    if (!transfer.request->on_chunk(std::string_view(data, length), total)) {
      transfer.stopped = true;
      return 0;
    }
    return length;
  }
  transfer.result->body.append(data, length);
  return length;
}

// This computer by name or by address: "localhost" (which libcurl never asks a resolver for),
// 127.0.0.0/8 and ::1. A name that merely starts like an address is a name.
bool is_loopback(const std::string& host) {
  // libcurl's URL parser keeps the brackets around an IPv6 host, hence "[::1]".
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

struct UrlParts {
  std::string scheme, host, port;
};

// Splits the address with libcurl's own parser, so that the checks in send judge the same host
// that the transfer will use. Empty when the address does not parse or lacks one of the three
// parts.
std::optional<UrlParts> url_parts(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) return std::nullopt;
  std::optional<UrlParts> parts;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the address names none, such as 443 for
    // https; without it the lookup would fail for such an address.
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      parts = UrlParts{scheme, host, port};
    // The chain above stops at its first failure, so some of these may still be null, which
    // curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return parts;
}

HttpResult unusable(std::string text) {
  HttpResult result;
  result.outcome = HttpResult::Outcome::unusable;
  result.error = std::move(text);
  return result;
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void start_http() {
  static std::once_flag once;
  // curl_global_init must run once before other libcurl use; call_once also makes concurrent
  // callers wait until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Http& process_http() {
  // Built on the first call and shared from then on. send keeps its handle and lists local, so
  // calls from several threads do not meet in shared state.
  static CurlHttp client;
  return client;
}

CurlHttp::CurlHttp(std::string extra_trusted_pem) : extra_trusted_pem_(std::move(extra_trusted_pem)) { start_http(); }

// Checks the address first, then forms the headers, sets the options, runs the transfer and
// finally sorts the outcome. Failures before curl_easy_perform come back as unusable; after it,
// the presence of a status decides between answered and unreachable.
HttpResult CurlHttp::send(const HttpRequest& request) {
  auto parts = url_parts(request.url);
  if (!parts) return unusable("The address " + request.url + " cannot be read.");
  const bool loopback = is_loopback(parts->host);
  const char* protocol = nullptr;
  if (parts->scheme == "https") {
    protocol = "https";
  } else if (parts->scheme == "http" && loopback) {
    protocol = "http";
  } else {
    return unusable("Only https addresses can be reached, and plain http only on this computer.");
  }
  std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
  if (!handle) return unusable("The HTTP client could not be started.");
  CURL* h = handle.get();

  HttpResult result;
  Transfer transfer{&request, &result, 0, false, false, h};
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers, pinned;
  auto add_header = [&headers](const std::string& line) {
    // Append returns the head of the same list, so the old pointer is released before the reset;
    // otherwise the reset would free the nodes just extended. On failure it returns null and the
    // existing list stays owned by headers.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  bool formed = true;
  for (const auto& [name, value] : request.headers) formed = formed && add_header(name + ": " + value);
  // No wait for a "100 Continue" before a larger body.
  formed = formed && add_header("Expect:");
  if (!formed) return unusable("The HTTP client could not be started.");

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Requests run on pool threads: no signals for timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  if (request.connect_limit.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  if (request.stall_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts this limit in whole seconds, so the milliseconds are rounded up: 1500 becomes
    // 2, and 1 becomes 1 rather than 0, which would switch the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.stall_limit.count() + 999) / 1000));
  }
  // An announced length beyond the limit is refused before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.redirects));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocol);
  // A followed redirect may lead only to https, even when the request itself began as plain http
  // on this computer.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.redirects > 0 ? "https" : protocol);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!extra_trusted_pem_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, extra_trusted_pem_.c_str());
  // This computer's own services are never reached through a proxy, and "localhost" is held to
  // the loopback addresses whatever a resolver would say.
  if (loopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (parts->host == "localhost") {
    pinned.reset(curl_slist_append(nullptr, ("localhost:" + parts->port + ":127.0.0.1,[::1]").c_str()));
    if (!pinned) return unusable("The HTTP client could not be started.");
    curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl does not copy these bytes; they stay in the caller's request, which outlives the
    // transfer. The size set beforehand lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    // This replaces only the method's name; a body, if there is one, is attached below. For GET a
    // body is not sent.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The buffer holds the more detailed message but may stay empty, and then the general text for
  // the code is used.
  const std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  // No status means that no answer's head arrived. A transfer that fails after the head, for
  // instance by running out of time in the body, still counts as answered and carries a
  // body_failure.
  if (status == 0) {
    result.outcome = HttpResult::Outcome::unreachable;
    result.error = code == CURLE_OK ? "The answer carried no status." : text;
    return result;
  }
  result.outcome = HttpResult::Outcome::answered;
  result.status = static_cast<int>(status);
  // The flags are tested before the code, because a transfer that take_body aborted also ends with
  // an error code, whose text would hide the real reason. The second condition covers a length
  // refused from the announcement, where take_body may never have run.
  if (transfer.too_long || code == CURLE_FILESIZE_EXCEEDED) {
    result.body_too_long = true;
    result.body_failure = "The answer is longer than " + std::to_string(request.body_limit) + " bytes.";
  } else if (transfer.stopped) {
    result.body_failure = "The transfer was stopped.";
  } else if (code != CURLE_OK) {
    result.body_failure = text;
  }
  return result;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "<unknown status code>";
  }
}

}  // namespace hdl_vorlen_desktop::platform
