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
#include <thread>
#include <vector>

#include "OutputCapture.h"

namespace tavrin {

namespace {

// A batch this long leaves at once: a write of up to PIPE_BUF bytes reaches
// a pipe whole without the long-write lock.
constexpr std::size_t kBatchBytes = PIPE_BUF;

// Writes of up to PIPE_BUF bytes reach a pipe whole without any lock; a longer
// one holds this exclusively, so no short line lands inside it.
std::shared_mutex pLongWriteMutex;

// Set once, by the thread that ends the process (Output::end).
std::atomic<bool> ending{false};

// What waits on one thread: the text that prefixNextWrite() left for its
// next write, and the lines of its open batch. Only the thread itself
// touches it, with inUse set, until the process ends: then the ending
// thread writes it, once inUse is clear. So the owner takes no lock, and
// the ending thread never reads text that is being changed.
struct ThreadLines {
  ThreadLines();
  ~ThreadLines();
  std::string pending;
  int openBatches = 0;
  bool endsTheProcess = false;
  std::atomic<bool> inUse{false};
};

// Every thread's lines, for the end of the process. Never destroyed: a
// thread may still end after the static destructors have run.
std::mutex pThreadsMutex;
std::vector<ThreadLines*>& everyThread() {
  static auto* const threads = new std::vector<ThreadLines*>;
  return *threads;
}

ThreadLines& ownLines() {
  thread_local ThreadLines lines;
  return lines;
}

// A thread that would write once the process is ending stays here until the
// exit takes it, so no line of it comes after the last one.
[[noreturn]] void waitForTheExit() {
  for (;;) pause();
}

// Runs change on this thread's lines. The store of inUse comes before the
// look at ending, and the ending thread's store of ending before its look at
// inUse: one of the two sees the other's.
template <class Change>
void withOwnLines(Change change) {
  ThreadLines& own = ownLines();
  own.inUse.store(true);
  if (ending.load() && !own.endsTheProcess) {
    own.inUse.store(false, std::memory_order_release);
    waitForTheExit();
  }
  change(own);
  own.inUse.store(false, std::memory_order_release);
}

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
// Set by Output::keepProgressLines before other threads print.
std::atomic<bool> progressKept{true};
// In front of a progress line while lines are stamped: the stamp there
// takes the level DEBUG, and the mark is left out.
constexpr char kProgressMark = '\x01';

// text as a progress line, marked for its stamp where lines are stamped.
void appendProgress(std::string& pending, const std::string& text, bool marked) {
  if (marked) pending += kProgressMark;
  pending += text;
  pending += '\n';
}
std::string stampedName;
// Whether the last write to standard output (0) or error (1) ended its line:
// a write that goes on with a line another write began is not stamped again.
std::atomic<bool> atLineStart[2] = {{true}, {true}};

std::string stamp(const char* level) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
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
  std::string progressPrefix;
  std::string out;
  out.reserve(text.size() + 2 * prefix.size());
  bool lineStart = atLineStart[fd == STDERR_FILENO].exchange(text.back() == '\n');
  for (const char c : text) {
    if (c == kProgressMark) {
      if (lineStart) {
        if (progressPrefix.empty()) progressPrefix = stamp("DEBUG");
        out += progressPrefix;
      }
      lineStart = false;
      continue;
    }
    if (lineStart && c != '\n') out += prefix;
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

// The length of the UTF-8 character that starts at text[at], or 0 when the
// bytes there are none: a stray continuation byte, a cut or overlong
// sequence, a surrogate, or beyond U+10FFFF.
std::size_t characterLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  const auto continues = [&](std::size_t i) { return (byte(i) & 0xc0) == 0x80; };
  if (lead >= 0xc2 && lead <= 0xdf) return continues(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned second = byte(1);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)) return 0;
    return continues(1) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned second = byte(1);
    if ((lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f)) return 0;
    return continues(1) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

void appendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

// Where text stops being UTF-8; npos when it is UTF-8 throughout.
std::size_t firstInvalidByte(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    // Most lines are ASCII throughout: those bytes need no closer look.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = characterLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string::npos;
}

// text with each byte that is no part of a UTF-8 character written as \xHH,
// from invalid, its first such byte, on.
std::string withInvalidBytesShown(const std::string& text, std::size_t invalid) {
  std::string out = text.substr(0, invalid);
  for (std::size_t i = invalid; i < text.size();) {
    const std::size_t length = characterLength(text, i);
    if (length == 0) {
      appendHex(out, static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

void emitBytes(int fd, const std::string& text) {
  if (OutputCapture::take(fd, text)) return;
  if (text.size() <= PIPE_BUF) {
    std::shared_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  } else {
    std::unique_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  }
}

// Every line the platform writes is UTF-8, whatever bytes a peer sent.
void emit(int fd, const std::string& plain, const char* level = "INFO") {
  const std::string text = stamping.load(std::memory_order_acquire) ? stamped(fd, plain, level) : plain;
  const std::size_t invalid = firstInvalidByte(text);
  if (invalid == std::string::npos)
    emitBytes(fd, text);
  else
    emitBytes(fd, withInvalidBytesShown(text, invalid));
}

// Lines that threads handed over (flush() inside a batch, the end of a
// batch), in the order they were handed over, not yet written; guarded by
// pQueueMutex, a leaf lock.
std::mutex pQueueMutex;
std::string queued;
// Held while what was queued is written, so that writes of standard output
// leave in the order of hand-over. A leaf lock too.
std::mutex pWriteMutex;

// The thread's waiting text goes behind what other threads handed over; the
// caller owns lines.
void handOver(ThreadLines& lines) {
  if (lines.pending.empty()) return;
  {
    const std::lock_guard<std::mutex> guard(pQueueMutex);
    queued += lines.pending;
  }
  // The buffer keeps its room for the next lines of this thread, unless a
  // long text made it large.
  if (lines.pending.capacity() > 4 * kBatchBytes) std::string().swap(lines.pending);
  lines.pending.clear();
}

void handOverOwn() {
  withOwnLines([](ThreadLines& own) { handOver(own); });
}

bool nothingQueued() {
  const std::lock_guard<std::mutex> guard(pQueueMutex);
  return queued.empty();
}

// Writes what is queued. When wait is false and another thread is writing,
// that thread writes it: a writer looks at the queue again after it lets go,
// and so sees what was queued while it held the write. A writer never waits
// for a thread's lines (the end of the process waits for those), so the
// two cannot wait for each other.
void writeQueued(bool wait) {
  for (;;) {
    std::unique_lock<std::mutex> writing(pWriteMutex, std::defer_lock);
    if (wait)
      writing.lock();
    else if (!writing.try_lock())
      return;
    for (;;) {
      std::string out;
      {
        const std::lock_guard<std::mutex> guard(pQueueMutex);
        out.swap(queued);
      }
      if (out.empty()) break;
      emit(STDOUT_FILENO, out);
    }
    writing.unlock();
    if (nothingQueued()) return;
    wait = false;
  }
}

// Adds what fill appends to this thread's text. Inside a batch it waits,
// until it is long or the batch ends; once the process is ending, nothing
// waits.
template <class Fill>
void add(Fill fill) {
  bool handed = false;
  withOwnLines([&](ThreadLines& own) {
    fill(own.pending);
    if (own.openBatches > 0 && own.pending.size() < kBatchBytes && !own.endsTheProcess) return;
    handOver(own);
    handed = true;
  });
  if (handed) writeQueued(true);
}

ThreadLines::ThreadLines() {
  const std::lock_guard<std::mutex> guard(pThreadsMutex);
  everyThread().push_back(this);
}

ThreadLines::~ThreadLines() {
  withOwnLines([](ThreadLines& own) { handOver(own); });
  writeQueued(true);
  const std::lock_guard<std::mutex> guard(pThreadsMutex);
  std::vector<ThreadLines*>& threads = everyThread();
  threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
}

}  // namespace

Output::Batch::Batch() { ++ownLines().openBatches; }

Output::Batch::~Batch() {
  if (--ownLines().openBatches != 0) return;
  handOverOwn();
  writeQueued(false);
}

void Output::line(const std::string& text) {
  add([&](std::string& pending) {
    pending += text;
    pending += '\n';
  });
}

void Output::lines(std::initializer_list<std::string> texts) {
  add([&](std::string& pending) {
    for (const std::string& text : texts) {
      pending += text;
      pending += '\n';
    }
  });
}

void Output::progress(const std::string& text) {
  if (!progressKept.load(std::memory_order_relaxed)) return;
  const bool marked = stamping.load(std::memory_order_acquire);
  add([&](std::string& pending) { appendProgress(pending, text, marked); });
}

void Output::progressLines(std::initializer_list<std::string> texts) {
  if (!progressKept.load(std::memory_order_relaxed)) return;
  const bool marked = stamping.load(std::memory_order_acquire);
  add([&](std::string& pending) {
    for (const std::string& text : texts) appendProgress(pending, text, marked);
  });
}

void Output::keepProgressLines(bool keep) { progressKept.store(keep, std::memory_order_relaxed); }

bool Output::keepsProgressLines() { return progressKept.load(std::memory_order_relaxed); }

void Output::error(const std::string& text) {
  writeNow();
  emit(STDERR_FILENO, text + '\n', "ERROR");
}

void Output::warning(const std::string& text) {
  writeNow();
  emit(STDERR_FILENO, text + '\n', "WARN");
}

void Output::notice(const std::string& text) {
  writeNow();
  emit(STDERR_FILENO, text + '\n', "INFO");
}

void Output::stampLines(const std::string& platform) {
  stampedName = excerpt(platform);
  stamping.store(true, std::memory_order_release);
}

void Output::prefixNextWrite(const std::string& text) {
  withOwnLines([&](ThreadLines& own) { own.pending += text; });
}

void Output::write(const std::string& text) {
  add([&](std::string& pending) { pending += text; });
}

std::string Output::excerpt(const std::string& text) {
  std::string out;
  out.reserve(std::min(text.size(), kExcerptBytes) + 32);
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Invalid bytes take one byte of the excerpt each; a character is
    // kept whole or not at all.
    const std::size_t length = c < 0x20 || c == 0x7f ? 0 : characterLength(text, i);
    if (i + std::max<std::size_t>(length, 1) > kExcerptBytes) break;
    if (length == 0) {
      appendHex(out, c);
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

void Output::flush() {
  handOverOwn();
  // Outside a batch what is queued is written now; nothing queued, no write
  // and no wait for the writer's lock.
  if (ownLines().openBatches == 0 && !nothingQueued()) writeQueued(true);
}

void Output::writeNow() {
  handOverOwn();
  writeQueued(true);
}

void Output::end(const std::string& lastLine) {
  // A second thread that ends the process while the first does waits for
  // the first one's exit.
  if (ending.exchange(true)) waitForTheExit();
  ThreadLines& own = ownLines();
  own.endsTheProcess = true;
  {
    const std::lock_guard<std::mutex> guard(pThreadsMutex);
    for (ThreadLines* other : everyThread()) {
      if (other == &own) continue;
      // Its owner is between two steps; it takes no further one.
      while (other->inUse.load()) std::this_thread::yield();
      handOver(*other);
    }
  }
  handOver(own);
  writeQueued(true);
  if (!lastLine.empty()) emit(STDOUT_FILENO, lastLine + '\n');
}

}  // namespace tavrin
