// The floor of the tavrin benchmarks: the same texts as bench/bare_orb,
// echoed between two processes over plain blocking sockets, each message a
// 4-byte length and the text, with no ORB, no marshalling and no hand-off
// between threads.
//
//   raw_socket pong [--unix PATH]       listens on 127.0.0.1 (or on the Unix
//                                       socket PATH), prints "port N" and
//                                       "ready", and echoes every message on
//                                       every connection, a thread each.
//   raw_socket ping PORT|PATH PAIRS     opens PAIRS connections, prints "ready"
//                                       and reads commands from standard input:
//   size BYTES       length of the text of the following commands (999)
//   oneway RUNS      RUNS runs of 10 messages (5 echoes) on connection 1
//   concurrent N [M] connections 1..N each run M messages (10), started together
//   quit
// Each command answers with one JSON line, in the form of bare_orb's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommon.h"

namespace {

using bench::Clock;
using bench::kMessagesPerRun;
using bench::line;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

bool readAll(int fd, char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t got = read(fd, data, length);
    if (got <= 0) return false;
    data += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, data, length);
    if (put <= 0) return false;
    data += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

// One message out: the length and the text in one write, as an ORB sends a
// request in one buffer.
bool sendMessage(int fd, std::string& frame, const std::string& text) {
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(text.size()));
  frame.resize(4 + text.size());
  std::memcpy(&frame[0], &length, 4);
  std::memcpy(&frame[4], text.data(), text.size());
  return writeAll(fd, frame.data(), frame.size());
}

bool receiveMessage(int fd, std::string& text) {
  std::uint32_t length = 0;
  if (!readAll(fd, reinterpret_cast<char*>(&length), 4)) return false;
  text.resize(ntohl(length));
  return readAll(fd, &text[0], text.size());
}

void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void echo(int fd) {
  std::string text;
  std::string frame;
  while (receiveMessage(fd, text) && sendMessage(fd, frame, text)) {
  }
  close(fd);
}

int pong(int argc, char* argv[]) {
  const bool unixSocket = argc >= 4 && std::strcmp(argv[2], "--unix") == 0;
  int listener;
  if (unixSocket) {
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[3]);
    unlink(argv[3]);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  } else {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    line("port " + std::to_string(ntohs(address.sin_port)));
  }
  if (listen(listener, SOMAXCONN) != 0) fail("listen");
  std::thread([listener, unixSocket] {
    for (;;) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      if (!unixSocket) noDelay(fd);
      std::thread(echo, fd).detach();
    }
  }).detach();
  line("ready");
  std::string verb;
  int count = 0;
  while (bench::readCommand(verb, count)) {
  }
  if (unixSocket) unlink(argv[3]);
  std::fflush(stdout);
  _exit(0);
}

int connectTo(const std::string& target) {
  if (target.find('/') != std::string::npos) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
    return fd;
  }
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(target.c_str())));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
  noDelay(fd);
  return fd;
}

// One run of messages: an echo of the text for every two.
void run(int fd, const std::string& text, int messages = kMessagesPerRun) {
  std::string frame;
  std::string answer;
  for (int i = 0; i < messages / 2; ++i)
    if (!sendMessage(fd, frame, text) || !receiveMessage(fd, answer)) fail("echo");
}

int ping(int argc, char* argv[]) {
  const int pairs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1;
  std::vector<int> connections;
  for (int i = 0; i < pairs; ++i) connections.push_back(connectTo(argv[2]));
  line("ready");
  bench::servePingCommands(pairs, {[&](const std::string& text) {
                                     const auto start = Clock::now();
                                     run(connections[0], text);
                                     return bench::microsBetween(start, Clock::now());
                                   },
                                   [&](int n, const std::string& text, int messages) {
                                     return bench::runTogether(
                                         n, [&](int j) { run(connections[j], text, messages); });
                                   },
                                   nullptr});
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 2 && std::strcmp(argv[1], "pong") == 0) return pong(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "ping") == 0) return ping(argc, argv);
  std::fprintf(stderr, "usage: %s pong [--unix PATH] | ping PORT|PATH [PAIRS]\n", argv[0]);
  return 2;
}
