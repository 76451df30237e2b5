#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "Api.h"

namespace tavrin {

// Every progress and diagnostic line of the platform goes through here. A
// line is out whole, in one write(2). Outside a Batch a line is written
// before the call returns; inside one, this thread's lines wait and leave
// together when the outermost Batch ends (the end of an upcall, of a console
// line) or at writeNow(), which the platform calls wherever its thread hands
// something to another process (a remote call, the process's end); a line to
// standard error writes what waits first. Where the thread hands something
// to another thread of the platform (a representative's lock released, a
// lock waited for, a thread woken), it calls flush(): inside a Batch its
// lines then go behind those other threads handed over before, to be
// written in that order by the next write of any thread, with no write(2)
// while the platform's lock is held. So what a reader sees, and its order,
// is what it would see line by line, and an upcall costs one write. What is
// written is UTF-8: a byte of a line that is no part of a UTF-8 character (a
// peer's text may hold any bytes) is written as \xHH. When the process ends,
// end() writes what waits on every thread.
class TAVRIN_API Output {
public:
  // This thread's lines, for the scope of one step, leave together.
  class Batch {
  public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
  };

  // A lock_guard for a lock that other threads wait on while this one prints
  // (a role's or the coordinator's update mutex): this thread's lines are
  // written before it has to wait for the lock (the wait may be long), and
  // handed over before it lets go of it.
  template <class Mutex>
  class LockGuard {
  public:
    explicit LockGuard(Mutex& mutexIn) : mutex(mutexIn) {
      if (mutex.try_lock()) return;
      writeNow();
      mutex.lock();
    }
    ~LockGuard() {
      flush();
      mutex.unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    Mutex& mutex;
  };

  // text + line feed to standard output.
  static void line(const std::string& text);
  // Lines made one after the other, in a single write: together they are out
  // as soon as the last is made, and no other thread's line comes between.
  static void lines(std::initializer_list<std::string> texts);
  // A progress line: one of those the platform writes for every message on
  // its way (the checks, the hand-over, the delivery) and every step of a
  // propagation. As line, unless progress lines are left out
  // (keepProgressLines(false), PROGRESS_LINES NO); stamped lines give them
  // the level DEBUG.
  static void progress(const std::string& text);
  static void progressLines(std::initializer_list<std::string> texts);
  // Whether progress lines are written (yes until told otherwise); set
  // before other threads print.
  static void keepProgressLines(bool keep);
  static bool keepsProgressLines();
  // text + line feed to standard error, after this thread's waiting lines.
  static void error(const std::string& text);
  // text + line feed to standard error, a warning: the platform goes on as
  // the text says.
  static void warning(const std::string& text);
  // text + line feed to standard error, information about what was said
  // there (a failure that is over): stamped INFO.
  static void notice(const std::string& text);
  // text as it stands, written in front of this thread's next write to
  // standard output (the facade's address rides on the line that follows).
  static void prefixNextWrite(const std::string& text);
  // text as it stands, no line feed added, to standard output at once.
  static void write(const std::string& text);
  // Hands over what waits on this thread (its batched lines, and what
  // prefixNextWrite() left): it leaves before any line another thread hands
  // over after it. Written at once outside a Batch; inside one, at the next
  // write of any thread, at the latest when this thread's Batch ends.
  static void flush();
  // For the end of the process, right before it exits: writes what waits on
  // every thread, each thread's text whole and in its order, this thread's
  // last, then lastLine (when not empty) + line feed. Nothing of another
  // thread comes after: a thread that would write from then on waits for
  // the exit. This thread's later lines are written at once.
  static void end(const std::string& lastLine = "");
  // Writes, before it returns, what waits on this thread and what other
  // threads handed over before it.
  static void writeNow();

  // From now on every line starts with the time (UTC, to the millisecond), a
  // level (INFO on standard output, DEBUG for a progress line; WARN or ERROR
  // on standard error) and the
  // platform's name: "2026-12-21T17:40:01.123Z INFO first: <text>". A line
  // that several writes make is stamped once, where it starts. Called before
  // other threads print.
  static void stampLines(const std::string& platform);

  // Text from outside (a peer's names and messages) as a report may carry
  // it: control bytes and bytes of no UTF-8 character written as \xHH, and
  // cut after at most kExcerptBytes bytes, before a character that does not
  // fit whole, with the whole size stated, so no peer decides how much a
  // report writes.
  static std::string excerpt(const std::string& text);
  static constexpr std::size_t kExcerptBytes = 200;
};

}  // namespace tavrin
