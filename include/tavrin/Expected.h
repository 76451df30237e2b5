#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavrin {

// Why an operation failed, in words fit for its caller's line.
struct Failure {
  std::string reason;
};

// A value, or the Failure that stopped it: an expected<T, Failure>, the one
// way the SDK's operations report failure.
template <class T>
class Expected {
public:
  Expected(T value) : outcome(std::in_place_index<0>, std::move(value)) {}
  Expected(Failure failure) : outcome(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return outcome.index() == 0; }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return std::get<0>(outcome); }
  T&& value() && { return std::get<0>(std::move(outcome)); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const { return has_value() ? value() : std::move(fallback); }
  // The failure; only when there is no value.
  const Failure& error() const { return std::get<1>(outcome); }

private:
  std::variant<T, Failure> outcome;
};

// Done, or the Failure that stopped it.
template <>
class Expected<void> {
public:
  Expected() = default;
  Expected(Failure failure) : failure(std::move(failure)), failed(true) {}

  bool has_value() const { return !failed; }
  explicit operator bool() const { return has_value(); }
  const Failure& error() const { return failure; }

private:
  Failure failure;
  bool failed = false;
};

}  // namespace tavrin
