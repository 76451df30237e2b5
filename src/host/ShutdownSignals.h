#pragma once

namespace tavrin {

// SIGTERM and SIGINT end the platform as "exit" does. They are blocked in
// every thread and taken by sigwait on a thread of their own, so the ending
// runs as ordinary code, never inside a signal handler.
class ShutdownSignals {
public:
  // Blocks both signals in the calling thread. Called before any other
  // thread exists, so every thread made later (the ORB's too) inherits the
  // mask and none of them is interrupted by either signal.
  static void block();
  // Waits, on the calling thread, for either signal (blocked first with
  // block); returns its name.
  static const char* await();
  // Starts the thread that waits for either signal and then calls end with
  // the signal's name; end does not return.
  static void watch(void (*end)(const char* signalName));
};

}  // namespace tavrin
