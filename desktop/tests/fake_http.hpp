// A scripted HTTP client: the requests it was given, and the results it answers in turn.
#pragma once

#include <deque>
#include <optional>
#include <string_view>
#include <mutex>
#include <vector>

#include "desktop/net/http_client.hpp"

namespace hdl_vorlen_desktop::testing {

class FakeHttp final : public platform::Http {
 public:
  platform::HttpResult send(const platform::HttpRequest& request) override {
    std::lock_guard<std::mutex> guard(mutex);
    requests.push_back(request);
    if (results.empty()) {
      platform::HttpResult none;
      none.outcome = platform::HttpResult::Outcome::unreachable;
      none.error = "No answer was scripted.";
      return none;
    }
    platform::HttpResult next = std::move(results.front());
    results.pop_front();
    // A streamed request gets the scripted body as its pieces.
    if (request.on_chunk && !next.body.empty()) {
      const std::optional<std::uint64_t> total = announced;
      for (std::size_t at = 0; at < next.body.size(); at += piece)
        if (!request.on_chunk(std::string_view(next.body).substr(at, piece), total)) break;
      next.body.clear();
    }
    return next;
  }

  std::mutex mutex;
  std::vector<platform::HttpRequest> requests;
  std::deque<platform::HttpResult> results;
  std::size_t piece = 16 * 1024;
  std::optional<std::uint64_t> announced;
};

}  // namespace hdl_vorlen_desktop::testing
