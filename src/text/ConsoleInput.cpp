/*
 * Reads a console line into a fixed buffer and cuts from it the leading text a command may hold.
 */
#include "ConsoleInput.h"

namespace tavrin {

namespace {

bool isCommandCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ':' || c == '/' || c == '|';
}

}  // namespace

bool ConsoleInput::readLine(std::FILE* input, char (&buffer)[kLineBufferSize]) {
  int length = 0;
  int c = 0;
  while ((c = std::getc(input)) != EOF && c != '\n') {
    // Characters past the 254th are still consumed, so the next call starts at the next line, not
    // in this one's tail.
    if (length < kLineBufferSize - 1) buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  return !(c == EOF && length == 0);
}

std::string ConsoleInput::filter(const char* line) {
  std::string command;
  // Stops at the first other character: "add;total" gives "add".
  for (const char* c = line; *c != '\0' && isCommandCharacter(static_cast<unsigned char>(*c)); ++c)
    command += *c;
  return command;
}

}  // namespace tavrin
