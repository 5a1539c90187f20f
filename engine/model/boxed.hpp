// An optional value held on the heap: for large, rarely present members of records that are
// made by the thousand (a node's appearance or instance), so that an absent one costs a pointer.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace hdl_engine::model {

template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(std::optional<T> value) {
    if (value) ptr_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(const Boxed& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this == &other) return *this;
    // A value over a value is assigned in place, reusing the storage it holds.
    if (ptr_ && other.ptr_ && ptr_ != other.ptr_)
      *ptr_ = *other.ptr_;
    else
      ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

  template <class... Args>
  T& emplace(Args&&... args) {
    ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *ptr_;
  }
  void reset() { ptr_.reset(); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.ptr_ && b.ptr_ ? *a.ptr_ == *b.ptr_ : a.ptr_ == b.ptr_;
  }
  friend bool operator==(const Boxed& a, const T& b) { return a.ptr_ && *a.ptr_ == b; }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) {
    return b ? a == *b : !a.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace hdl_engine::model
