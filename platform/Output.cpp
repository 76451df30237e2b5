#include "Output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <shared_mutex>

namespace {

// Text that prefixNextWrite() left for this thread's next write.
thread_local std::string pending;

// Writes of up to PIPE_BUF bytes reach a pipe whole without any lock; a longer
// one holds this exclusively, so no short line lands inside it.
std::shared_mutex pLongWriteMutex;

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void emit(int fd, const std::string& text) {
  if (text.size() <= PIPE_BUF) {
    std::shared_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  } else {
    std::unique_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  }
}

// This thread's waiting text followed by text.
std::string withPending(const std::string& text) {
  std::string out;
  out.swap(pending);
  out += text;
  return out;
}

}  // namespace

void Output::line(const std::string& text) {
  std::string out = withPending(text);
  out += '\n';
  emit(STDOUT_FILENO, out);
}

void Output::lines(std::initializer_list<std::string> texts) {
  std::string out = withPending("");
  for (const std::string& text : texts) {
    out += text;
    out += '\n';
  }
  emit(STDOUT_FILENO, out);
}

void Output::error(const std::string& text) { emit(STDERR_FILENO, text + '\n'); }

void Output::prefixNextWrite(const std::string& text) { pending += text; }

void Output::write(const std::string& text) { emit(STDOUT_FILENO, withPending(text)); }

std::string Output::excerpt(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  const std::size_t kept = std::min(text.size(), kExcerptBytes);
  std::string out;
  out.reserve(kept + 32);
  for (std::size_t i = 0; i < kept; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (kept < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

void Output::flush() {
  if (!pending.empty()) emit(STDOUT_FILENO, withPending(""));
}
