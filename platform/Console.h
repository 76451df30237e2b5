#pragma once

#include <cstdio>
#include <string>

// The operator console: reads command lines, keeps the characters a command
// may hold and runs "create", "send", "show" and "exit".
class Console {
public:
  // Characters of one line kept in the line buffer; the rest of a longer line
  // is discarded.
  static constexpr int kLineBufferSize = 255;

  // The command text of a line: its leading run of letters, digits, white
  // space, ':', '/' and '|', classified in the "C" locale.
  static std::string filter(const char* line);

  // Serves the console until "exit" or the end of input.
  void run(std::FILE* input);

private:
  // Reads one line into buffer; false at end of input with nothing read.
  static bool readLine(std::FILE* input, char (&buffer)[kLineBufferSize]);
  void execute(const std::string& command);
  void show();
};
