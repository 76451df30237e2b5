#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LocalPeer.h"

using namespace tavrin;

namespace {

// Without TLS the peer's address is all that tells a caller on the
// platform's host from one elsewhere: a misread address would let any host
// create actors, or keep the host's own tools out.
TEST(LocalPeer, TellsAPeerOnThisHostFromOneElsewhere) {
  const std::vector<std::string> host = {"127.0.0.1", "::1", "10.0.0.5", "2001:db8::7", "fe80::1"};
  const struct {
    const char* peer;
    bool onHost;
  } cases[] = {
      {"giop:tcp:127.0.0.1:4001", true},
      {"giop:tcp:127.8.9.10:4001", true},  // all of 127/8 is loopback
      {"giop:ssl:127.0.0.1:4001", true},
      {"giop:tcp:[::1]:4001", true},
      {"giop:tcp:::1:4001", true},
      {"giop:tcp:[::ffff:127.0.0.1]:4001", true},
      {"giop:unix:/run/user/1000/tavrin/peer-12.sock", true},
      {"giop:tcp:10.0.0.5:4001", true},
      {"giop:ssl:10.0.0.5:4001", true},
      {"giop:tcp:[::ffff:10.0.0.5]:4001", true},
      {"giop:tcp:[2001:db8:0:0::7]:4001", true},  // the same address, written otherwise
      {"giop:tcp:[fe80::1%eth0]:4001", true},
      {"giop:tcp:10.0.0.6:4001", false},
      {"giop:ssl:192.168.1.5:4001", false},
      {"giop:tcp:[2001:db8::8]:4001", false},
      {"giop:tcp:128.0.0.1:4001", false},
      {"giop:tcp:[::2]:4001", false},
      {"giop:tcp:localhost:4001", false},  // names are not looked up
      {"giop:tcp:127.0.0.1", false},       // no port: no address of the ORB's form
      {"giop:tcp:", false},
      {"giop:bluetooth:127.0.0.1:4001", false},
      {"tcp:127.0.0.1:4001", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.onHost, LocalPeer::isOnHost(c.peer, host)) << c.peer;
  // A host with no address of its own beside loopback.
  EXPECT_FALSE(LocalPeer::isOnHost("giop:tcp:10.0.0.5:4001", {}));
  EXPECT_TRUE(LocalPeer::isOnHost("giop:tcp:127.0.0.1:4001", {}));
}

TEST(LocalPeer, EveryAddressOfThisHostIsOnIt) {
  const std::vector<std::string> addresses = LocalPeer::hostAddresses();
  ASSERT_FALSE(addresses.empty());
  for (const std::string& address : addresses) {
    const std::string peer = address.find(':') != std::string::npos ? "giop:tcp:[" + address + "]:4001"
                                                                    : "giop:tcp:" + address + ":4001";
    EXPECT_TRUE(LocalPeer::isOnThisHost(peer)) << peer;
  }
}

}  // namespace
