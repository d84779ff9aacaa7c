#pragma once
// A value or an error text. Failures that callers are expected to handle travel as values; the
// error text is what a host command answers and what a diagnostic line prints after ": ".
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quorv {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).message;
  }
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;

inline Status success() { return std::monostate{}; }
inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace quorv
