// The console's way through a line: ConsoleInput::readLine from a stream,
// ConsoleInput::filter, then the white-space and delimiter splits of Utility.
// Every line read is compared with the same line taken from the raw input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ConsoleInput.h"
#include "FuzzCheck.h"
#include "Utility.h"

using namespace tavrin;

namespace {

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isCommandCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || isSpace(c) ||
         c == ':' || c == '/' || c == '|';
}

// The lines of the input as the console should see them: split at line feeds,
// a last line without its line feed included, at most 254 characters kept.
std::vector<std::string> expectedLines(const std::string& input) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < input.size()) {
    std::size_t end = input.find('\n', begin);
    if (end == std::string::npos) end = input.size();
    lines.push_back(input.substr(begin, std::min<std::size_t>(end - begin, 254)));
    begin = end + 1;
  }
  return lines;
}

void checkSplits(const std::string& command) {
  // White-space words: non-empty, free of white space, and together exactly
  // the text without its white space.
  std::string squeezed;
  for (unsigned char c : command)
    if (!isSpace(c)) squeezed += static_cast<char>(c);
  std::string rejoined;
  for (const std::string& word : Utility::split(command)) {
    FUZZ_CHECK(!word.empty());
    for (unsigned char c : word) FUZZ_CHECK(!isSpace(c));
    rejoined += word;
  }
  FUZZ_CHECK(rejoined == squeezed);

  // Delimiter split: one field more than bars, joined back to the text.
  std::size_t bars = 0;
  for (char c : command) bars += c == '|';
  const std::vector<std::string> fields = Utility::split(command, '|');
  FUZZ_CHECK(fields.size() == bars + 1);
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "|" : "") + fields[i];
  FUZZ_CHECK(joined == command);

  // Limited split: at most the limit, the same text when joined, and the
  // unlimited fields up to the last one.
  for (int limit = -1; limit <= 4; ++limit) {
    const std::vector<std::string> limited = Utility::split(command, '|', limit);
    if (limit <= 1) {
      FUZZ_CHECK(limited == fields);
      continue;
    }
    FUZZ_CHECK(limited.size() == std::min<std::size_t>(fields.size(), limit));
    std::string again;
    for (std::size_t i = 0; i < limited.size(); ++i) again += (i ? "|" : "") + limited[i];
    FUZZ_CHECK(again == command);
    for (std::size_t i = 0; i + 1 < limited.size(); ++i) FUZZ_CHECK(limited[i] == fields[i]);
  }

  char* copy = Utility::stringToChar(command);
  FUZZ_CHECK(std::strcmp(copy, command.c_str()) == 0);
  delete[] copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // fmemopen needs a writable buffer of at least one byte.
  std::vector<char> buffer(input.begin(), input.end());
  buffer.push_back('\0');
  std::FILE* stream = fmemopen(buffer.data(), size == 0 ? 1 : size, "r");
  FUZZ_CHECK(stream != nullptr);
  if (size == 0) std::fgetc(stream);  // consume the placeholder byte

  const std::vector<std::string> expected = expectedLines(input);
  std::size_t count = 0;
  char line[ConsoleInput::kLineBufferSize];
  while (ConsoleInput::readLine(stream, line)) {
    FUZZ_CHECK(count < expected.size());
    const std::size_t length = strnlen(line, sizeof line);
    FUZZ_CHECK(length < sizeof line);
    // The buffer holds the line up to its first null character.
    const std::string& want = expected[count];
    FUZZ_CHECK(std::string(line) == want.substr(0, want.find('\0')));

    const std::string command = ConsoleInput::filter(line);
    FUZZ_CHECK(command.size() <= length);
    FUZZ_CHECK(std::memcmp(command.data(), line, command.size()) == 0);
    for (unsigned char c : command) FUZZ_CHECK(isCommandCharacter(c));
    FUZZ_CHECK(command.size() == length ||
               !isCommandCharacter(static_cast<unsigned char>(line[command.size()])));
    checkSplits(command);
    ++count;
  }
  FUZZ_CHECK(count == expected.size());
  // Once at the end, the stream stays at the end.
  FUZZ_CHECK(!ConsoleInput::readLine(stream, line));
  std::fclose(stream);

  // The splits hold for any text, not only for filtered lines.
  checkSplits(input);
  return 0;
}
