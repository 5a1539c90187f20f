// Scripted stand-ins for the shell and the pools: what the commands asked of them, and their
// work run when the test says so.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/pools.hpp"
#include "desktop/platform/shell.hpp"

namespace hdl_vorlen_desktop::testing {

class FakeShell;

// A window that records what was asked of it, in order ("restore", "show", "focus", "close").
class FakeWebView final : public platform::WebView {
 public:
  FakeWebView(std::string label, std::string address) : label_(std::move(label)), address_(std::move(address)) {}
  const std::string& label() const override { return label_; }
  std::string address() const override { return address_; }
  bool minimised() const override { return is_minimised; }
  platform::Failure restore() override { return record("restore", [this] { is_minimised = false; }); }
  platform::Failure show() override { return record("show", [] {}); }
  platform::Failure focus() override { return record("focus", [] {}); }
  platform::Failure close() override {
    return record("close", [this] { closing = true; });
  }

  bool is_minimised = false;
  bool closing = false;  // the shell removes it at its next run_main
  std::vector<std::string> asked;
  std::optional<std::string> failure;  // what every operation answers, when set
  platform::WindowSettings settings{};

 private:
  template <class F>
  platform::Failure record(const char* what, F change) {
    asked.push_back(what);
    if (failure) return failure;
    change();
    return std::nullopt;
  }
  std::string label_, address_;
};

// Dialogs answered from a script: each call takes the next answer and keeps what it was shown.
class FakeDialogs final : public platform::Dialogs {
 public:
  platform::OpenChoice choose_open(const std::string& window, const platform::OpenDialog& dialog) override {
    std::lock_guard<std::mutex> guard(mutex);
    shown_open.push_back(dialog);
    windows.push_back(window);
    if (open_answers.empty()) return std::optional<std::vector<std::string>>();
    auto answer = std::move(open_answers.front());
    open_answers.pop_front();
    return answer;
  }
  platform::SaveChoice choose_save(const std::string& window, const platform::SaveDialog& dialog) override {
    std::lock_guard<std::mutex> guard(mutex);
    shown_save.push_back(dialog);
    windows.push_back(window);
    if (save_answers.empty()) return std::optional<std::string>();
    auto answer = std::move(save_answers.front());
    save_answers.pop_front();
    return answer;
  }
  bool confirm_run(const std::string& window, const platform::ConsentDialog& dialog) override {
    std::lock_guard<std::mutex> guard(mutex);
    shown_consent.push_back(dialog);
    windows.push_back(window);
    if (consent_answers.empty()) return false;
    const bool answer = consent_answers.front();
    consent_answers.pop_front();
    return answer;
  }

  std::mutex mutex;
  std::deque<platform::OpenChoice> open_answers;  // none left: cancelled
  std::deque<platform::SaveChoice> save_answers;
  std::deque<bool> consent_answers;  // true for "Run"; none left: closed
  std::vector<platform::OpenDialog> shown_open;
  std::vector<platform::SaveDialog> shown_save;
  std::vector<platform::ConsentDialog> shown_consent;
  std::vector<std::string> windows;
};

// Capture answered from a script: the geometry of every window, the top-level windows, and
// one picture per window handle.
class FakeWindowCapture final : public platform::WindowCapture {
 public:
  hdl_engine::Result<platform::WindowGeometry> geometry(std::string_view label) override {
    std::lock_guard<std::mutex> guard(mutex);
    asked.push_back("geometry " + std::string(label));
    if (geometry_failure) return hdl_engine::Error{*geometry_failure};
    return window_geometry;
  }
  hdl_engine::Result<std::vector<platform::TopLevelWindow>> top_level_windows() override {
    std::lock_guard<std::mutex> guard(mutex);
    asked.push_back("windows");
    return windows;
  }
  hdl_engine::Result<platform::RgbaImage> capture(std::uint64_t handle) override {
    std::lock_guard<std::mutex> guard(mutex);
    asked.push_back("capture " + std::to_string(handle));
    if (capture_failure) return hdl_engine::Error{*capture_failure};
    return image;
  }

  std::mutex mutex;
  platform::WindowGeometry window_geometry;
  std::vector<platform::TopLevelWindow> windows;
  platform::RgbaImage image;
  std::optional<std::string> geometry_failure, capture_failure;
  std::vector<std::string> asked;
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
  hdl_engine::Result<platform::WebView*> create_window(const platform::WindowSettings& settings) override {
    if (create_failure) return hdl_engine::Error{*create_failure};
    ++created;
    auto view = std::make_unique<FakeWebView>(std::string(settings.label),
                                              "hdl-vorlen://localhost/" + std::string(settings.page));
    view->settings = settings;
    platform::WebView* made = view.get();
    windows[std::string(settings.label)] = std::move(view);
    return made;
  }
  platform::Dialogs& dialogs() override { return fake_dialogs; }
  platform::WindowCapture& window_capture() override { return fake_capture; }
  void invoke_on_main(std::function<void()> work) override {
    std::lock_guard<std::mutex> guard(main_mutex);
    main_queue.push_back(std::move(work));
  }
  std::optional<std::string> emit(std::string_view event, std::string_view payload) override {
    if (emit_failure) return emit_failure;
    events.push_back({std::string(event), std::string(payload)});
    return std::nullopt;
  }
  void set_theme(platform::Theme theme) override { themes.push_back(theme); }
  void quit() override { ++quits; }
  void restart() override { ++restarts; }

  // Runs what was handed to the main thread, in order, until nothing is left; windows asked
  // to close are gone afterwards.
  void run_main() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> guard(main_mutex);
        if (main_queue.empty()) break;
        work = std::move(main_queue.front());
        main_queue.pop_front();
      }
      work();
    }
    for (auto it = windows.begin(); it != windows.end();) it = it->second->closing ? windows.erase(it) : std::next(it);
  }

  std::map<std::string, std::unique_ptr<FakeWebView>> windows;
  std::deque<std::function<void()>> main_queue;
  std::vector<Event> events;
  std::vector<platform::Theme> themes;
  std::optional<std::string> emit_failure;
  std::optional<std::string> create_failure;
  int created = 0;
  FakeDialogs fake_dialogs;
  FakeWindowCapture fake_capture;
  std::mutex main_mutex;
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
