/*
 * Drains a descriptor into a string until read reports the end, leaving the descriptor open and
 * earlier text in place.
 */
#include "FileText.h"

#include <unistd.h>

#include <cerrno>

namespace tavrin {

bool FileText::readRest(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace tavrin
