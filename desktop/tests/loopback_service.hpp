// Servers of a test's own on 127.0.0.1: one answering HTTP through the test's handler, and a
// bare socket the test speaks (or keeps silent) on itself.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace hdl_vorlen_desktop::testing {

// One server on a port the system chose, answering every POST with the test's handler.
struct Service {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  std::atomic<int> requests{0};
  std::string last_body, last_type, last_path;
  std::mutex mutex;

  explicit Service(std::function<void(const httplib::Request&, httplib::Response&)> answer,
                   std::unique_ptr<httplib::Server> made = std::make_unique<httplib::Server>())
      : server(std::move(made)) {
    auto handle = [this, answer](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        last_body = request.body;
        last_type = request.get_header_value("Content-Type");
        last_path = request.path;
      }
      ++requests;
      answer(request, response);
    };
    server->Post(".*", handle);
    server->Get(".*", handle);
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Service() {
    server->stop();
    thread.join();
  }
  std::string origin(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
  }
};

inline auto replying(int status, std::string body) {
  return [status, body](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  };
}

// A socket on 127.0.0.1 that the system completes connections to, and its address.
inline std::pair<int, std::string> listening() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return {fd, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
}

}  // namespace hdl_vorlen_desktop::testing
