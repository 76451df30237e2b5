#pragma once

// Loopback ports for the liveness tests: one where a process listens but never
// reads (as a stopped process), and references that lead there.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Servants.h"

namespace unit {

// A TCP socket on a free loopback port that listens and never accepts: the
// kernel completes the connection, and nobody ever reads the request, as with
// a stopped process. Once it is gone, the port refuses connections.
class SilentListener {
public:
  SilentListener() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    port = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port = 0;

private:
  int fd;
};

// A reference at a loopback port, under an object key nobody serves.
inline CORBA::Object_ptr referenceAt(int port, const std::string& key) {
  const std::string url = "corbaloc::127.0.0.1:" + std::to_string(port) + "/" + key;
  return orb()->string_to_object(url.c_str());
}

}  // namespace unit
