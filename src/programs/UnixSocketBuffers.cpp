// Larger send buffers for the program's Unix domain stream sockets.
//
// The platform's ORB waits for a socket to be writable before each send of
// a call that has a deadline (the call timeout), and the kernel reports a
// Unix stream socket writable only while what it holds unread is at most a
// quarter of its send buffer (212,992 bytes by default). A message of 64
// KiB leaves as a request and a short last fragment, and the fragment's
// send waited until the receiving process had read the request: a wake-up
// and a context switch each time (a 64 KiB message over the socket took 1.7
// times as long as over TCP, and the bare ORB with the platform's settings
// 2.2 times as long as with a larger buffer). The ORB offers no hook for
// its sockets' options, so the program gives it a socket() of its own that
// forwards to the C library's, and its accept (AcceptBackoff.cpp) does the
// same for the sockets it accepts. The buffer asked for is what the kernel
// lets a TCP connection grow to by default (net.ipv4.tcp_wmem, 4 MiB, which
// is twice the value set); the kernel caps it at twice net.core.wmem_max.
#include "UnixSocketBuffers.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>

namespace tavrin {

namespace {

constexpr int kUnixSendBufferBytes = 2 << 20;

using Socket = int (*)(int, int, int);

Socket librarySocket() {
  static const Socket found = reinterpret_cast<Socket>(dlsym(RTLD_NEXT, "socket"));
  return found;
}

// Keeps errno as it was for a scope: the interposed calls report their
// own outcome, not that of the options asked for.
class ErrnoKept {
public:
  ErrnoKept() : saved(errno) {}
  ~ErrnoKept() { errno = saved; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

private:
  const int saved;
};

void widen(int socket) {
  // Best effort: without it the socket works as before, only slower.
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &kUnixSendBufferBytes, sizeof kUnixSendBufferBytes);
}

}  // namespace

void widenUnixSendBuffer(int socket) {
  const ErrnoKept kept;
  int domain = 0;
  int type = 0;
  socklen_t length = sizeof domain;
  if (getsockopt(socket, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) return;
  length = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return;
  widen(socket);
}

}  // namespace tavrin

extern "C" __attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
  const auto forward = tavrin::librarySocket();
  if (forward == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int made = forward(domain, type, protocol);
  // type may carry SOCK_NONBLOCK and SOCK_CLOEXEC beside the socket's type.
  if (made >= 0 && domain == AF_UNIX && (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM) {
    const tavrin::ErrnoKept kept;
    tavrin::widen(made);
  }
  return made;
}
