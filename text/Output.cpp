#include "Output.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace {

// Text that prefixNextWrite() left for this thread's next write, and the
// lines of this thread's open batch.
thread_local std::string pending;
thread_local int openBatches = 0;
// A batch this long leaves at once: a write of up to PIPE_BUF bytes reaches
// a pipe whole without the long-write lock.
constexpr std::size_t kBatchBytes = PIPE_BUF;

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

// Set by Output::stampLines before other threads print, then only read.
std::atomic<bool> stamping{false};
std::string stampedName;
// Whether the last write to standard output (0) or error (1) ended its line:
// a write that goes on with a line another write began is not stamped again.
std::atomic<bool> atLineStart[2] = {{true}, {true}};

std::string stamp(const char* level) {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc {};
  gmtime_r(&now.tv_sec, &utc);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ ", static_cast<int>(now.tv_nsec / 1000000));
  return text + std::string(level) + " " + stampedName + ": ";
}

// text with the stamp in front of each line that starts in it and has
// something on it.
std::string stamped(int fd, const std::string& text, const char* level) {
  if (text.empty()) return text;
  const std::string prefix = stamp(level);
  std::string out;
  out.reserve(text.size() + 2 * prefix.size());
  bool lineStart = atLineStart[fd == STDERR_FILENO].exchange(text.back() == '\n');
  for (const char c : text) {
    if (lineStart && c != '\n') out += prefix;
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

void emit(int fd, const std::string& plain, const char* level = "INFO") {
  const std::string text = stamping.load(std::memory_order_acquire) ? stamped(fd, plain, level) : plain;
  if (text.size() <= PIPE_BUF) {
    std::shared_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  } else {
    std::unique_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  }
}

// Inside a batch, pending collects the batch's text; it leaves when it is
// long, and at flush().
void writeOut() {
  if (openBatches > 0 && pending.size() < kBatchBytes) return;
  Output::flush();
}

}  // namespace

Output::Batch::Batch() { ++openBatches; }

Output::Batch::~Batch() {
  if (--openBatches == 0) flush();
}

void Output::line(const std::string& text) {
  pending += text;
  pending += '\n';
  writeOut();
}

void Output::lines(std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) {
    pending += text;
    pending += '\n';
  }
  writeOut();
}

void Output::error(const std::string& text) {
  flush();
  emit(STDERR_FILENO, text + '\n', "ERROR");
}

void Output::warning(const std::string& text) {
  flush();
  emit(STDERR_FILENO, text + '\n', "WARN");
}

void Output::stampLines(const std::string& platform) {
  stampedName = excerpt(platform);
  stamping.store(true, std::memory_order_release);
}

void Output::prefixNextWrite(const std::string& text) { pending += text; }

void Output::write(const std::string& text) {
  pending += text;
  writeOut();
}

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
  if (pending.empty()) return;
  std::string out;
  out.swap(pending);
  emit(STDOUT_FILENO, out);
  // The buffer keeps its room for the next lines of this thread, unless a
  // long text made it large.
  if (out.capacity() > 4 * kBatchBytes) return;
  out.clear();
  pending.swap(out);
}
