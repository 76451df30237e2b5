#pragma once

#include <functional>
#include <string>

namespace tavrin {

// Where the platform's lines go instead of standard output and standard
// error, when a taker is set (the test kit's record of what was written): the
// text of each write(2) Output would make, whole and as it would be written,
// with the descriptor it was for.
class OutputCapture {
public:
  using Taker = std::function<void(int fd, const std::string& text)>;

  // From now on taker gets every write; an empty taker gives them back to
  // the descriptors.
  static void divert(Taker taker);
  // Hands text to the taker; false, and nothing taken, when none is set.
  static bool take(int fd, const std::string& text);
};

}  // namespace tavrin
