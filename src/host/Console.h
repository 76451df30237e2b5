#pragma once

#include <cstdio>
#include <string>

namespace tavrin {

// The operator console: runs "create", "send", "show", "help" and "exit".
class Console {
public:
  // What "help" writes.
  static const char* const kHelpLine;

  // Serves the console until "exit" or the end of input.
  void run(std::FILE* input);

private:
  void execute(const std::string& command);
  void show();
};

}  // namespace tavrin
