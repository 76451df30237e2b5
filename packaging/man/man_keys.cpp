// Writes the key section of tavrin(1) from the reader's table of keys: one
// tagged paragraph per key, with what its value is, its default and its
// help. The build runs it and configures the manual page around its output,
// so the page names every key the reader knows.
//
// Usage: tavrin_man_keys OUTPUT_FILE
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>

#include "PropertyReader.h"

namespace {

// text as troff input: backslashes and hyphens escaped, and a line never
// starting with a control character.
std::string troff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// text as a sentence: a capital first, a full stop last.
std::string sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 64;
  }
  std::ofstream out(argv[1]);
  for (const tavrin::PropertyReader::KeyHelp& key : tavrin::PropertyReader::keys()) {
    out << ".TP\n.B " << key.name << "\n"
        << troff(sentence(key.help)) << "\n"
        << troff(sentence("Value: " + key.value)) << "\n"
        << troff(sentence("Default: " + (key.byDefault.empty() ? std::string("none") : key.byDefault)))
        << "\n";
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 73;
  }
  return 0;
}
