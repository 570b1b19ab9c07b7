// How the platform layer reports a failure: a call returns its value, or an Error built at the
// failing call itself, with words for a message and the errno of that call (read there, before
// any other call can change it). Callers decide what the failure means to the user.
//
// Result is for failures only. Where "nothing" is an ordinary answer (a key that is not set, a
// file that is not there yet when that is normal) a call returns std::optional instead.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace zuvo::platform {

struct Error {
  std::string words;  // what failed, in a form a message can carry
  int code = 0;       // errno of the failing call; 0 when no system call failed

  // An Error for the system call that just failed: takes errno now.
  static Error fromErrno(std::string words) { return Error{std::move(words), errno}; }
  // An Error with a given code, for failures that no system call reported.
  static Error withCode(std::string words, int code) { return Error{std::move(words), code}; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A call that has no value to give: it succeeded, or it failed with an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace zuvo::platform
