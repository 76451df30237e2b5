// A pause before the ORB accepts again when the process is out of
// descriptors.
//
// The ORB's connection watcher polls the listening socket and accepts from
// it; at the descriptor limit accept(2) fails with EMFILE while the pending
// connection stays queued, so the socket stays readable and the loop spins a
// core until a descriptor is free. The ORB offers no hook there, so the
// program gives it an accept of its own: the ORB's library calls it in place
// of the C library's (the program's definitions come first in the dynamic
// linker's search), and it forwards to the C library's. On EMFILE or ENFILE
// it pauses before it returns the failure, so the watcher polls a few times
// a second instead of without end; connections already open go on being
// served between the pauses. One line says when an episode starts and one
// when it ends.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tavrin/Output.h>

#include "UnixSocketBuffers.h"

#include <atomic>
#include <cerrno>

namespace {

// Long enough that the watcher's polls cost nothing, short enough that a
// freed descriptor is used at once as far as a peer can tell.
constexpr useconds_t kPauseMicroseconds = 100000;

std::atomic<bool> outOfDescriptors{false};

using Accept = int (*)(int, sockaddr*, socklen_t*);

Accept libraryAccept() {
  static const Accept found = reinterpret_cast<Accept>(dlsym(RTLD_NEXT, "accept"));
  return found;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int accept(int socket, sockaddr* address,
                                                             socklen_t* length) {
  const Accept forward = libraryAccept();
  if (forward == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int accepted = forward(socket, address, length);
  if (accepted >= 0) {
    tavrin::widenUnixSendBuffer(accepted);
    if (outOfDescriptors.exchange(false))
      tavrin::Output::notice("Connections are accepted again: a descriptor is free.");
    return accepted;
  }
  const int failure = errno;
  if (failure == EMFILE || failure == ENFILE) {
    if (!outOfDescriptors.exchange(true))
      tavrin::Output::warning("The process has no descriptor free (" +
                              std::string(failure == EMFILE ? "EMFILE" : "ENFILE") +
                              "): new connections wait, and are accepted again as soon as one is free.");
    usleep(kPauseMicroseconds);
    errno = failure;
  }
  return accepted;
}
