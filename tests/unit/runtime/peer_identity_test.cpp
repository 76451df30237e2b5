#include <gtest/gtest.h>

#include <string>

#include "ActorName.h"
#include "PeerIdentity.h"

using namespace tavrin;

namespace {

// The platform a sender names decides which certificate may send under it:
// a misread platform would let one platform's certificate speak for another.
TEST(PeerIdentity, ReadsThePlatformOfAnActorUanOnly) {
  const struct {
    const char* sender;
    const char* platform;
  } cases[] = {
      {"uan:HelloWorldSender:first:1", "first"},
      {"uan:PongActor:host:with:colons:12", "host:with:colons"},
      {"uan:CRFDM:a:1", "a"},
      {"uan:Type::1", ""},
      {"uan:Type:1", ""},
      {"uan:", ""},
      {"uan", ""},
      {"Coordinator", ""},
      {"OrvelPlatform", ""},
      {"", ""},
      {"UAN:Type:first:1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.platform, ActorName::platformOf(c.sender)) << c.sender;
}

TEST(PeerIdentity, AdmitsEverySenderOutsideARemoteUpcallOrWithoutTls) {
  for (const char* sender : {"uan:HelloWorldSender:first:1", "OrvelPlatform", "", "uan:x"})
    EXPECT_TRUE(PeerIdentity::admits(sender)) << sender;
}

TEST(PeerIdentity, CertificateWithoutSubjectHasNoCommonName) {
  EXPECT_EQ("", PeerIdentity::commonName(nullptr));
}

}  // namespace
