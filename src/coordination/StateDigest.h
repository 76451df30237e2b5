#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// A short digest of the values a holder keeps of some states, by which an
// owner finds a representative whose state is not its own without being sent
// the values. Both sides digest the same names, those the owner names, in
// its order: a state the representative keeps beyond them does not count.
class StateDigest {
public:
  // The value kept of a state, none when the holder keeps none.
  using ValueOf = std::function<std::optional<std::string>(const std::string& name)>;

  // 16 lowercase hexadecimal digits of a SHA-256 over the names and their
  // values: no peer can make a value of its own that digests as another.
  static std::string of(const std::vector<std::string>& names, const ValueOf& valueOf);
  // Whether an answer is a digest: a peer that knows none answers something
  // else (the empty string), and is not compared.
  static bool isDigest(const std::string& answer);

  static constexpr std::size_t kDigits = 16;
};

}  // namespace tavrin
