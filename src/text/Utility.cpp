/*
 * Cuts text into words or fields, waits by the wall clock and makes C string copies, all without
 * state. White-space splitting drops empty words, while the delimiter form goes through the
 * limited form with a limit of 0, so that one loop decides how every field is cut.
 */
#include "Utility.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace tavrin {

std::vector<std::string> Utility::split(const std::string& InputString) {
  std::vector<std::string> words;
  const std::size_t length = InputString.size();
  std::size_t position = 0;
  while (position < length) {
    while (position < length && std::isspace(static_cast<unsigned char>(InputString[position]))) ++position;
    const std::size_t begin = position;
    while (position < length && !std::isspace(static_cast<unsigned char>(InputString[position]))) ++position;
    if (position > begin) words.emplace_back(InputString, begin, position - begin);
  }
  return words;
}

std::vector<std::string> Utility::split(const std::string& InputString, char delimiter) {
  return split(InputString, delimiter, 0);
}

std::vector<std::string> Utility::split(const std::string& inputString, char delimiter, int maxSubstrings) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    // With "a:b:c", ':' and a limit of 2, one field is stored after "a", so size() equals 2 - 1
    // and the rest, "b:c", becomes the last field unsearched.
    const bool lastAllowed =
        maxSubstrings > 1 && fields.size() == static_cast<std::size_t>(maxSubstrings - 1);
    const std::size_t end = lastAllowed ? std::string::npos : inputString.find(delimiter, begin);
    if (end == std::string::npos) {
      fields.emplace_back(inputString, begin);
      return fields;
    }
    fields.emplace_back(inputString, begin, end - begin);
    // After a trailing delimiter begin equals the text's size; find() then finds nothing and the
    // last field is empty.
    begin = end + 1;
  }
}

void Utility::sleep(int n) {
  const std::time_t start = std::time(nullptr);
  // An n of 0 or less returns at once.
  while (std::difftime(std::time(nullptr), start) < n) {
  }
}

char* Utility::stringToChar(std::string s) {
  const std::size_t length = std::strlen(s.c_str());
  char* copy = new char[s.size() + 1];
  std::memcpy(copy, s.c_str(), length + 1);
  return copy;
}

}  // namespace tavrin
