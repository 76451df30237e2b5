#include "Output.h"

#include <cstdio>

namespace {

void write(std::FILE* stream, const std::string& text, bool newline, bool flush) {
  flockfile(stream);
  fwrite_unlocked(text.data(), 1, text.size(), stream);
  if (newline) fputc_unlocked('\n', stream);
  if (flush) fflush_unlocked(stream);
  funlockfile(stream);
}

}  // namespace

void Output::line(const std::string& text) { write(stdout, text, true, true); }

void Output::error(const std::string& text) { write(stderr, text, true, true); }

void Output::raw(const std::string& text) { write(stdout, text, false, false); }

void Output::rawFlushed(const std::string& text) { write(stdout, text, false, true); }
