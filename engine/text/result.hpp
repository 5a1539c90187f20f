// A result or one error sentence: the engine's way of failing.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace hdl_engine {

// Holds either a value or an error message in one variant, so a function can return either by
// implicit conversion; callers test ok() before reading, as value() and error() assert it.
struct Error {
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    // Moves the value out of an expiring Result.
    return std::get<0>(std::move(data_));
  }
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(data_).message;
  }

 private:
  std::variant<T, Error> data_;
};

}  // namespace hdl_engine
