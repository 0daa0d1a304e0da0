// Outcomes of operations: a value or one failure text.
//
// A failure text is a human-readable sentence shown to the user unchanged.
// No failure crosses a module boundary in any other form (no exceptions).
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/text.h"

namespace kestrove {

// One failure text. Wrapped in its own type so that a Result<T> can never
// mistake a failure for a value of T (T may itself be a string or JSON).
//
// Every failure text is valid UTF-8: bytes that are not (for example raw
// collector output quoted by the JSON reader) are replaced with U+FFFD here,
// where all failure texts are made, so that the menu, a notification and the
// page can show each one.
struct Failure {
  explicit Failure(std::string failure_text) : text(make_valid_utf8(std::move(failure_text))) {}

  std::string text;
};

// Either a T or a Failure.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  const std::string& failure() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Failure> v_;
};

// Success with no value, or a Failure.
class Status {
 public:
  Status() = default;
  Status(Failure failure) : failed_(true), text_(std::move(failure.text)) {}

  static Status success() { return Status(); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& failure() const { return text_; }

 private:
  bool failed_ = false;
  std::string text_;
};

}  // namespace kestrove
