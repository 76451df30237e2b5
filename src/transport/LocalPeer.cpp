/*
 * Decides from the ORB's text for a peer address whether the peer is on this host. A Unix socket
 * settles it at once; for TCP and TLS the host part is cut out, stripped of its zone and parsed to
 * sixteen bytes, which are compared with the loopback addresses and then with those of the
 * interfaces. Text that does not parse ends as not local.
 */
#include "LocalPeer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace tavrin {

namespace {

// An IPv4 address is kept as its IPv4-mapped IPv6 form, so that a peer an
// IPv6 socket reports as ::ffff:127.0.0.1 is the same as 127.0.0.1.
using IpAddress = std::array<unsigned char, 16>;

std::optional<IpAddress> readIp(const std::string& text) {
  IpAddress address{};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address[10] = address[11] = 0xff;
    std::memcpy(address.data() + 12, &v4, 4);
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(address.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

bool isLoopback(const IpAddress& address) {
  static const IpAddress v6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const bool mapped =
      std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; }) &&
      address[10] == 0xff && address[11] == 0xff;
  return address == v6Loopback || (mapped && address[12] == 127);
}

// The host part of "HOST:PORT" or "[HOST]:PORT"; empty when it has none.
std::string hostOf(const std::string& hostAndPort) {
  if (!hostAndPort.empty() && hostAndPort[0] == '[') {
    // An IPv6 host has colons of its own, so the bracket marks its end: "[::1]:41234" gives "::1".
    const std::size_t close = hostAndPort.find(']');
    return close == std::string::npos ? "" : hostAndPort.substr(1, close - 1);
  }
  const std::size_t colon = hostAndPort.rfind(':');
  return colon == std::string::npos ? "" : hostAndPort.substr(0, colon);
}

// A link-local IPv6 address may carry its zone ("fe80::1%eth0"), which names
// the interface, not the address.
std::string withoutZone(const std::string& address) { return address.substr(0, address.find('%')); }

}  // namespace

bool LocalPeer::isOnThisHost(const std::string& peerAddress) {
  return isOnHost(peerAddress, hostAddresses());
}

bool LocalPeer::isOnHost(const std::string& peerAddress, const std::vector<std::string>& hostAddresses) {
  static const std::string kUnix = "giop:unix:";
  if (peerAddress.compare(0, kUnix.size(), kUnix) == 0) return true;
  std::string hostAndPort;
  for (const char* prefix : {"giop:tcp:", "giop:ssl:"}) {
    const std::size_t length = std::strlen(prefix);
    if (peerAddress.compare(0, length, prefix) == 0) hostAndPort = peerAddress.substr(length);
  }
  // An unknown transport prefix leaves hostAndPort empty, which readIp refuses.
  const std::optional<IpAddress> peer = readIp(withoutZone(hostOf(hostAndPort)));
  if (!peer) return false;
  if (isLoopback(*peer)) return true;
  return std::any_of(hostAddresses.begin(), hostAddresses.end(), [&](const std::string& own) {
    const std::optional<IpAddress> address = readIp(withoutZone(own));
    return address && *address == *peer;
  });
}

std::vector<std::string> LocalPeer::hostAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* interfaces = nullptr;
  // With an empty list isOnThisHost still accepts Unix sockets and loopback peers, but no other
  // address.
  if (getifaddrs(&interfaces) != 0) return addresses;
  for (const ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next) {
    // getifaddrs leaves the address null for an interface that has none.
    if (each->ifa_addr == nullptr) continue;
    const int family = each->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char text[NI_MAXHOST];
    // NI_NUMERICHOST avoids a name lookup and gives text that readIp can parse.
    if (getnameinfo(each->ifa_addr, size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    addresses.push_back(withoutZone(text));
  }
  freeifaddrs(interfaces);
  return addresses;
}

}  // namespace tavrin
