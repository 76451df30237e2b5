#pragma once

#include <cstdio>
#include <string>

namespace tavrin {

// How the console takes a line apart: at most 254 characters of it are kept,
// and of those only the leading run a command may hold.
class ConsoleInput {
public:
  // Characters of one line kept in the line buffer, with its null character.
  static constexpr int kLineBufferSize = 255;

  // Reads one line into buffer, discarding what does not fit; false at end of
  // input with nothing read. A last line without its line feed still counts.
  static bool readLine(std::FILE* input, char (&buffer)[kLineBufferSize]);

  // The command text of a line: its leading run of letters, digits, white
  // space, ':', '/' and '|', classified in the "C" locale.
  static std::string filter(const char* line);
};

}  // namespace tavrin
