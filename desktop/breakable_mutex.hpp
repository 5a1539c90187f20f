// A mutex around a value that remembers a holder that ended abnormally.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace hdl_vorlen_desktop {

// A guard released while an exception unwinds past it marks the mutex broken for the rest
// of the process: the value may be half changed, so no later holder gets to see it.
template <class T>
class BreakableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), unwinding_(other.unwinding_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > unwinding_) owner_->broken_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class BreakableMutex;
    explicit Guard(BreakableMutex* owner) : owner_(owner), unwinding_(std::uncaught_exceptions()) {}
    BreakableMutex* owner_;
    int unwinding_;
  };

  template <class... Args>
  explicit BreakableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  BreakableMutex(const BreakableMutex&) = delete;
  BreakableMutex& operator=(const BreakableMutex&) = delete;

  // The held value, or none when a former holder broke the lock (it is released again).
  std::optional<Guard> lock() {
    mutex_.lock();
    if (broken_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

// What the plain state locks answer once broken.
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace hdl_vorlen_desktop
