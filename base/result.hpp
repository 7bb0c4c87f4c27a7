#pragma once
// A value, or the error that kept it from being made: std::expected's part
// that the server needs, for C++20.

#include <optional>
#include <system_error>
#include <utility>

namespace base {

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(std::error_code error) : error_(error) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Set when there is no value.
  const std::error_code& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::error_code error_;
};

}  // namespace base
