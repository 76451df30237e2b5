#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Text operations every layer uses to take commands, configuration values and
// coordination events apart.
class Utility {
public:
  Utility() = default;
  virtual ~Utility() = default;

  // White-space separated words; no empty words.
  static std::vector<std::string> split(const std::string& InputString);
  // Every field between delimiters, empty fields included: always one field
  // more than the text has delimiters.
  static std::vector<std::string> split(const std::string& InputString, char delimiter);
  // As above, but at most maxSubstrings fields, the last holding the unsplit
  // rest; a limit of 1 or less sets no limit.
  static std::vector<std::string> split(const std::string& inputString, char delimiter, int maxSubstrings);
  // Busy wait of at most n and more than n - 1 whole wall-clock seconds.
  static void sleep(int n);
  // Heap copy of s up to its first null character; release with delete[].
  static char* stringToChar(std::string s);
};

}  // namespace tavrin
