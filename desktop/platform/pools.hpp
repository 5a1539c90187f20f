// Threads for the asynchronous commands: a pool for tasks and one for their blocking jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace hdl_vorlen_desktop::platform {

class Pool {
 public:
  virtual ~Pool() = default;
  // Runs `work` on a thread of the pool, never on the caller's.
  virtual void spawn(std::function<void()> work) = 0;
};

// Threads taking work in arrival order. Work that waits (a task for its job, a job for a
// dialog) must never starve the rest, so a new thread starts whenever none is idle. The
// destructor lets queued work finish first.
class ThreadPool final : public Pool {
 public:
  ThreadPool() = default;
  ~ThreadPool() override;
  void spawn(std::function<void()> work) override;

 private:
  void serve();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs `job` on the blocking pool and waits for its value; what the job throws comes back
// here. Called from a task, never from the main thread.
template <class T>
T wait_for_job(Pool& jobs, std::function<T()> job) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  jobs.spawn([promise, job = std::move(job)] {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return result.get();
}

}  // namespace hdl_vorlen_desktop::platform
