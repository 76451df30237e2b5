#pragma once

#include <type_traits>
#include <utility>

namespace tavrin {

// A non-owning reference to a callable, as absl::FunctionRef: passing a
// lambda costs no allocation (a std::function of one that captures more
// than two pointers allocates). Valid only while the callable lives, so
// only for parameters that are called before the callee returns.
template <class Signature>
class FunctionRef;

template <class Result, class... Arguments>
class FunctionRef<Result(Arguments...)> {
public:
  template <class Callable, class = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, FunctionRef>>>
  // NOLINTNEXTLINE(google-explicit-constructor): it stands in for the callable.
  FunctionRef(const Callable& callable)
      : object(&callable), invoke([](const void* target, Arguments... arguments) -> Result {
          return (*static_cast<const Callable*>(target))(std::forward<Arguments>(arguments)...);
        }) {}

  Result operator()(Arguments... arguments) const {
    return invoke(object, std::forward<Arguments>(arguments)...);
  }

private:
  const void* object;
  Result (*invoke)(const void*, Arguments...);
};

}  // namespace tavrin
