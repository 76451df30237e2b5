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
//   concurrent N     connections 1..N each run 10 messages, started together
//   quit
// Each command answers with one JSON line, in the form of bare_orb's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMessagesPerRun = 10;
using Clock = std::chrono::steady_clock;

void line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = share * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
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
  std::string command;
  while (std::getline(std::cin, command) && command != "quit") {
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

// One run: 5 echoes of the text, 10 messages.
void run(int fd, const std::string& text) {
  std::string frame;
  std::string answer;
  for (int i = 0; i < kMessagesPerRun / 2; ++i)
    if (!sendMessage(fd, frame, text) || !receiveMessage(fd, answer)) fail("echo");
}

int ping(int argc, char* argv[]) {
  const int pairs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1;
  std::vector<int> connections;
  for (int i = 0; i < pairs; ++i) connections.push_back(connectTo(argv[2]));
  std::string text(999, 'x');
  line("ready");
  std::string command;
  while (std::getline(std::cin, command)) {
    std::istringstream words(command);
    std::string verb;
    int count = 0;
    words >> verb >> count;
    count = std::max(1, count);
    if (verb == "quit") break;
    if (verb == "size") {
      text.assign(static_cast<std::size_t>(count), 'x');
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i % 10);
      line("{\"test\":\"size\",\"bytes\":" + std::to_string(text.size()) + "}");
    } else if (verb == "oneway") {
      std::vector<double> perMessage;
      for (int r = 0; r < count; ++r) {
        const auto start = Clock::now();
        run(connections[0], text);
        perMessage.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                             kMessagesPerRun);
      }
      std::ostringstream out;
      out << "{\"test\":\"oneway\",\"pairs\":1,\"bytes\":" << text.size() << ",\"runs\":" << count
          << ",\"us_per_msg\":" << quantile(perMessage, 0.5) << ",\"us_per_msg_p10\":"
          << quantile(perMessage, 0.1) << ",\"us_per_msg_p90\":" << quantile(perMessage, 0.9) << "}";
      line(out.str());
    } else if (verb == "concurrent") {
      const int n = std::min(count, pairs);
      std::mutex gateMutex;
      std::condition_variable gate;
      bool open = false;
      std::vector<std::thread> threads;
      for (int j = 0; j < n; ++j) {
        threads.emplace_back([&, j] {
          {
            std::unique_lock<std::mutex> guard(gateMutex);
            gate.wait(guard, [&] { return open; });
          }
          run(connections[j], text);
        });
      }
      const auto start = Clock::now();
      {
        std::lock_guard<std::mutex> guard(gateMutex);
        open = true;
      }
      gate.notify_all();
      for (auto& thread : threads) thread.join();
      const double wallUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      std::ostringstream out;
      out << "{\"test\":\"concurrent_oneway\",\"pairs\":" << n << ",\"bytes\":" << text.size()
          << ",\"wall_us\":" << wallUs << ",\"msgs_per_s\":" << n * kMessagesPerRun / (wallUs / 1e6) << "}";
      line(out.str());
    } else {
      line("{\"error\":\"unknown command\"}");
    }
  }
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
