// The settings window: one at most, opened and closed by tasks that take turns.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "desktop/platform/pools.hpp"
#include "desktop/platform/shell.hpp"

namespace hdl_vorlen_desktop {

struct Desktop;

// A lock held across hops between threads: a caller waiting for it is queued work, not a
// blocked thread.
class AsyncLock {
 public:
  // Runs `holder` now when the lock is free, else on `pool` once it is this caller's turn.
  // The holder, or work it hands on, calls release() exactly once.
  void acquire(platform::Pool& pool, std::function<void()> holder) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (held_) {
        waiting_.emplace_back(&pool, std::move(holder));
        return;
      }
      held_ = true;
    }
    holder();
  }

  void release() {
    std::pair<platform::Pool*, std::function<void()>> next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (waiting_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next.first->spawn(std::move(next.second));
  }

 private:
  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::pair<platform::Pool*, std::function<void()>>> waiting_;
};

struct SettingsWindowState {
  AsyncLock lock;
};

// The window's label, page, title and sizes.
platform::WindowSettings settings_window_settings();

// The window labelled "settings", or none. Main thread only.
platform::WebView* settings_window(platform::Shell& shell);

namespace commands {

// Both answer on the main thread once their window work is done; the settings lock keeps
// them in arrival order.
void open_settings_window(Desktop& desktop, std::shared_ptr<platform::CommandCall> call);
void close_settings_window(Desktop& desktop, std::shared_ptr<platform::CommandCall> call);

}  // namespace commands
}  // namespace hdl_vorlen_desktop
