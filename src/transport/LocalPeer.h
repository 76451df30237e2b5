#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Whether the peer of a connection is on this platform's host, from the
// address the ORB gives for it ("giop:tcp:10.0.0.5:41234",
// "giop:tcp:[::1]:41234", "giop:ssl:...", "giop:unix:..."): over a Unix
// socket always, over TCP or TLS when the address is a loopback one or one
// of the host's own. Without TLS that address is all a platform knows of
// who calls it.
class LocalPeer {
public:
  // peerAddress against the host's addresses now.
  static bool isOnThisHost(const std::string& peerAddress);
  // peerAddress against hostAddresses (numeric IPv4 or IPv6 addresses); an
  // address that does not read as one of a known transport is not local.
  static bool isOnHost(const std::string& peerAddress, const std::vector<std::string>& hostAddresses);
  // The numeric addresses of this host's interfaces, loopback included.
  static std::vector<std::string> hostAddresses();
};

}  // namespace tavrin
