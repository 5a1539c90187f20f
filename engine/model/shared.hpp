// An optional value that never changes once made and is shared by its copies: the definition
// that every instance of one unit shows is one record, not a copy per instance and per view.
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
  Shared(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}
  explicit Shared(std::shared_ptr<const T> value) : ptr_(std::move(value)) {}

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  void reset() { ptr_.reset(); }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.ptr_ == b.ptr_ || (a.ptr_ && b.ptr_ && *a.ptr_ == *b.ptr_);
  }

 private:
  std::shared_ptr<const T> ptr_;
};

}  // namespace hdl_engine::model
