#pragma once

#include <string>

// Every progress and diagnostic line of the platform goes through here, so a
// line reaches the terminal whole (one write under the stream's own lock) and
// at once, even while many threads print.
class Output {
public:
  // text + line feed to standard output, flushed.
  static void line(const std::string& text);
  // text + line feed to standard error, flushed.
  static void error(const std::string& text);
  // text as it stands to standard output, left in the buffer: the next
  // flushed line carries it.
  static void raw(const std::string& text);
  // text as it stands to standard output, flushed.
  static void rawFlushed(const std::string& text);
};
