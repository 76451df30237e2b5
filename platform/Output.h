#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

// Every progress and diagnostic line of the platform goes through here. A
// line is one write(2) of its own, made before the call returns: the line is
// out at once and whole, and threads printing at the same time do not queue
// on a user-space stream lock.
class Output {
public:
  // text + line feed to standard output.
  static void line(const std::string& text);
  // Lines made one after the other, in a single write: together they are out
  // as soon as the last is made, and no other thread's line comes between.
  static void lines(std::initializer_list<std::string> texts);
  // text + line feed to standard error.
  static void error(const std::string& text);
  // text as it stands, written in front of this thread's next write to
  // standard output (the facade's address rides on the line that follows).
  static void prefixNextWrite(const std::string& text);
  // text as it stands, no line feed added, to standard output at once.
  static void write(const std::string& text);
  // Writes what prefixNextWrite() left waiting on this thread.
  static void flush();

  // Text from outside (a peer's names and messages) as a report may carry
  // it: control bytes written as \xHH, and cut after kExcerptBytes bytes with
  // the whole size stated, so no peer decides how much a report writes.
  static std::string excerpt(const std::string& text);
  static constexpr std::size_t kExcerptBytes = 200;
};
