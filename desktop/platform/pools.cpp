// The thread pool behind both pools of the asynchronous commands.
#include "desktop/platform/pools.hpp"

namespace hdl_vorlen_desktop::platform {

ThreadPool::~ThreadPool() {
  {
    // The flag changes under the mutex, so a thread between testing the wait condition and
    // sleeping cannot miss the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::spawn(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
    // The queue already holds the new work. With one idle thread and two items queued, 1 < 2
    // starts another thread.
    if (idle_ < queue_.size()) threads_.emplace_back([this] { serve(); });
  }
  ready_.notify_one();
}

void ThreadPool::serve() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      // Reached only when stopping, after the queue has drained.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace hdl_vorlen_desktop::platform
