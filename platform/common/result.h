// Result<T>: a value or one error text, passed up instead of throwing.
//
// Every service and command of the host reports failure as a text that the
// page receives verbatim as the rejection of its call, so the error side is a
// plain std::string rather than a code.
//
//   Result<int> ParsePort(std::string_view s);
//   auto port = ParsePort("8000");
//   if (!port.ok()) return Result<void>::Error(port.error());
//   Use(*port);
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvalinde {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Result Error(std::string text) { return Result(ErrorTag{}, std::move(text)); }

  bool ok() const { return state_.index() == 0; }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  // The error text; only valid when !ok().
  const std::string& error() const { return std::get<1>(state_); }

 private:
  struct ErrorTag {};
  Result(ErrorTag, std::string text) : state_(std::in_place_index<1>, std::move(text)) {}
  std::variant<T, std::string> state_;
};

// Result<void>: success, or an error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  static Result Error(std::string text) {
    Result r;
    r.failed_ = true;
    r.error_ = std::move(text);
    return r;
  }
  static Result Ok() { return Result(); }
  bool ok() const { return !failed_; }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

using Status = Result<void>;

}  // namespace corvalinde
