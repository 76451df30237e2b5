#pragma once

#include <string>

namespace tavrin {

// Reading a whole file that is open, the one loop for it: each read takes up
// to 64 KiB, and a read that a signal cut short is made again.
class FileText {
public:
  // Appends what remains of the file fd to text; false, with errno set,
  // when a read fails.
  static bool readRest(int fd, std::string& text);
};

}  // namespace tavrin
