// A scripted HTTP client: the requests it was given, and the results it answers in turn.
#pragma once

#include <deque>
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
    return next;
  }

  std::mutex mutex;
  std::vector<platform::HttpRequest> requests;
  std::deque<platform::HttpResult> results;
};

}  // namespace hdl_vorlen_desktop::testing
