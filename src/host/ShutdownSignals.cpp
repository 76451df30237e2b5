/*
 * Takes SIGTERM and SIGINT with sigwait on a detached thread; block() must come first, so that
 * threads started later inherit the mask and neither signal's default action ends the process.
 */
#include "ShutdownSignals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace tavrin {

namespace {

sigset_t shutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void ShutdownSignals::block() {
  const sigset_t set = shutdownSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const char* ShutdownSignals::await() {
  const sigset_t set = shutdownSet();
  int taken = 0;
  while (sigwait(&set, &taken) != 0) {
  }
  return taken == SIGTERM ? "SIGTERM" : "SIGINT";
}

void ShutdownSignals::watch(void (*end)(const char* signalName)) {
  // end runs as ordinary thread code, not in a signal handler, so it may lock and allocate.
  std::thread([end] { end(await()); }).detach();
}

}  // namespace tavrin
