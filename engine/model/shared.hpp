// An optional value shared by its copies: the definition that every instance of one unit
// shows is one record, not a copy per instance and per view, and copying an outline copies
// its units' interfaces as pointers. Reading never copies; a change goes through `edit`,
// which gives a copy that is changed a value of its own first.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace hdl_engine::model {

template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(std::nullopt_t) {}
  Shared(T value) : ptr_(std::make_shared<T>(std::move(value))), own_(true) {}
  Shared(std::optional<T> value) {
    if (value) *this = Shared(std::move(*value));
  }
  explicit Shared(std::shared_ptr<const T> value) : ptr_(std::move(value)) {}

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  void reset() { ptr_.reset(); }

  // The value to change in place, held by this copy alone.
  T& edit() {
    if (!own_ || ptr_.use_count() > 1) *this = Shared(T(*ptr_));
    // Made here as a T, not a const T, and held by no other copy.
    return const_cast<T&>(*ptr_);
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    *this = Shared(T(std::forward<Args>(args)...));
    return const_cast<T&>(*ptr_);
  }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.ptr_ == b.ptr_ || (a.ptr_ && b.ptr_ && *a.ptr_ == *b.ptr_);
  }
  friend bool operator==(const Shared& a, const T& b) { return a.ptr_ && *a.ptr_ == b; }

 private:
  std::shared_ptr<const T> ptr_;
  bool own_ = false;  // the value was made here, so it may be changed while unshared
};

}  // namespace hdl_engine::model
