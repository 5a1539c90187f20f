// Scripted stand-ins for the shell and the pools: what the commands asked of them, and their
// work run when the test says so.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/pools.hpp"
#include "desktop/platform/shell.hpp"

namespace hdl_vorlen_desktop::testing {

class FakeWebView final : public platform::WebView {
 public:
  FakeWebView(std::string label, std::string address) : label_(std::move(label)), address_(std::move(address)) {}
  const std::string& label() const override { return label_; }
  std::string address() const override { return address_; }

 private:
  std::string label_, address_;
};

class FakeShell final : public platform::Shell {
 public:
  struct Event {
    std::string name, payload;
  };

  platform::WebView* window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second.get();
  }
  void invoke_on_main(std::function<void()> work) override { main_queue.push_back(std::move(work)); }
  std::optional<std::string> emit(std::string_view event, std::string_view payload) override {
    if (emit_failure) return emit_failure;
    events.push_back({std::string(event), std::string(payload)});
    return std::nullopt;
  }
  void set_theme(platform::Theme theme) override { themes.push_back(theme); }
  void quit() override { ++quits; }
  void restart() override { ++restarts; }

  // Runs what was handed to the main thread, in order, until nothing is left.
  void run_main() {
    while (!main_queue.empty()) {
      auto work = std::move(main_queue.front());
      main_queue.pop_front();
      work();
    }
  }

  std::map<std::string, std::unique_ptr<FakeWebView>> windows;
  std::deque<std::function<void()>> main_queue;
  std::vector<Event> events;
  std::vector<platform::Theme> themes;
  std::optional<std::string> emit_failure;
  int quits = 0, restarts = 0;
};

// Holds its work until drained; a job spawned while a task is drained runs on its own
// thread, so that the task can wait for it as on the real pools.
class FakePool final : public platform::Pool {
 public:
  explicit FakePool(bool threaded = false) : threaded_(threaded) {}
  ~FakePool() override {
    for (auto& t : threads_) t.join();
  }
  void spawn(std::function<void()> work) override {
    ++spawned;
    if (threaded_) {
      threads_.emplace_back(std::move(work));
      return;
    }
    queue.push_back(std::move(work));
  }
  void drain() {
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
  std::deque<std::function<void()>> queue;
  int spawned = 0;

 private:
  bool threaded_;
  std::vector<std::thread> threads_;
};

}  // namespace hdl_vorlen_desktop::testing
