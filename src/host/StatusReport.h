#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrin {

// The text "tavrinctl status" prints for this platform: one block of
// readable lines, each "name: value", indented under its heading.
class StatusReport {
public:
  static std::string text();

  // Names, comma-separated; beyond kMostListed the rest are counted, not
  // listed, so a report stays answerable whatever a peer registered.
  static std::string listed(const std::vector<std::string>& names);
  static constexpr std::size_t kMostListed = 100;
};

}  // namespace tavrin
