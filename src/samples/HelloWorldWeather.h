#pragma once

#include <mutex>
#include <string>

namespace tavrin::samples {

// The weather a Hello World sender role, or its representative, holds, and
// the verdict line a check prints for it.
class HelloWorldWeather {
public:
  // "good" and "bad" stay; any other text is "normal".
  static std::string normalise(const std::string& value);
  // "Send Hello World Type <type> in <good|bad|normal> weather."
  static std::string verdict(int senderType, const std::string& weather);

  void set(const std::string& value);
  std::string get() const;

private:
  mutable std::mutex pMutex;
  // Guarded by pMutex.
  std::string weather;
};

}  // namespace tavrin::samples
