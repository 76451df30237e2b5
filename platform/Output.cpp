#include "Output.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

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

void emit(int fd, const std::string& text) {
  if (text.size() <= PIPE_BUF) {
    std::shared_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  } else {
    std::unique_lock<std::shared_mutex> guard(pLongWriteMutex);
    writeAll(fd, text.data(), text.size());
  }
}

// Writes what waits in lines; the caller owns them.
void writePending(ThreadLines& lines) {
  if (lines.pending.empty()) return;
  std::string out;
  out.swap(lines.pending);
  emit(STDOUT_FILENO, out);
  // The buffer keeps its room for the next lines of this thread, unless a
  // long text made it large.
  if (out.capacity() > 4 * kBatchBytes) return;
  out.clear();
  lines.pending.swap(out);
}

// Adds what fill appends to this thread's text. Inside a batch it waits,
// until it is long or the batch ends; once the process is ending, nothing
// waits.
template <class Fill>
void add(Fill fill) {
  withOwnLines([&](ThreadLines& own) {
    fill(own.pending);
    if (own.openBatches > 0 && own.pending.size() < kBatchBytes && !own.endsTheProcess) return;
    writePending(own);
  });
}

ThreadLines::ThreadLines() {
  const std::lock_guard<std::mutex> guard(pThreadsMutex);
  everyThread().push_back(this);
}

ThreadLines::~ThreadLines() {
  withOwnLines([](ThreadLines& own) { writePending(own); });
  const std::lock_guard<std::mutex> guard(pThreadsMutex);
  std::vector<ThreadLines*>& threads = everyThread();
  threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
}

}  // namespace

Output::Batch::Batch() { ++ownLines().openBatches; }

Output::Batch::~Batch() {
  if (--ownLines().openBatches == 0) flush();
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

void Output::error(const std::string& text) {
  flush();
  emit(STDERR_FILENO, text + '\n');
}

void Output::prefixNextWrite(const std::string& text) {
  withOwnLines([&](ThreadLines& own) { own.pending += text; });
}

void Output::write(const std::string& text) {
  add([&](std::string& pending) { pending += text; });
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
  withOwnLines([](ThreadLines& own) { writePending(own); });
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
      writePending(*other);
    }
  }
  writePending(own);
  if (!lastLine.empty()) emit(STDOUT_FILENO, lastLine + '\n');
}
