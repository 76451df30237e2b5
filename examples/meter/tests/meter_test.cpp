#include <gtest/gtest.h>
#include <tavrin/TestKit.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../MeterPlugin.h"

using tavrin::testkit::Deployment;
using tavrin::testkit::Received;
using tavrin::testkit::Refused;

// The role, its representative and two meters, as a platform starts them.
class MeterTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(deployment.started()) << deployment.started().error().reason;
    ASSERT_TRUE(deployment.create("MeterRole"));
    ASSERT_TRUE(deployment.create("MeterRRFDM"));
    meter = deployment.create("MeterActor").value_or("");
    other = deployment.create("MeterActor").value_or("");
    ASSERT_EQ(deployment.call(meter, "role").value_or(""), "MeterRole");
  }

  std::string reading() { return deployment.call(meter, "reading").value_or("none"); }

  Deployment deployment{{registerMeter}};
  std::string meter;
  std::string other;
};

// setLimit at the role reaches the representative (locked, updated,
// unlocked), which from then on refuses a measure to a meter whose reading
// has reached the limit.
TEST_F(MeterTest, ALimitReachesTheRepresentativeAndAMeasureAtItIsRefused) {
  ASSERT_TRUE(deployment.send(meter, "measure"));
  ASSERT_EQ(reading(), "1");

  ASSERT_TRUE(deployment.call("MeterRole", "setLimit|2"));
  EXPECT_EQ(deployment.call("MeterRole", "limit").value_or(""), "2");
  EXPECT_TRUE(deployment.wrote("MeterRRFDM limit set to 2"));
  const std::vector<Received> told = deployment.received("MeterRRFDM");
  EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const Received& message) {
    return message.synchronous && message.message.rfind("update|", 0) == 0 &&
           message.message.find("|limit|2") != std::string::npos;
  }));

  // Below the limit the measure from the other meter passes its check.
  EXPECT_TRUE(deployment.sendFrom(other, meter, "measure"));
  EXPECT_EQ(reading(), "2");

  // At the limit it is refused, and the meter's handler does not run.
  const tavrin::Expected<void> sent = deployment.sendFrom(other, meter, "measure");
  ASSERT_FALSE(sent);
  const std::string reason = "the reading 2 of " + meter + " has reached the limit 2";
  EXPECT_EQ(sent.error().reason, "refused by a check: " + reason);
  EXPECT_EQ(deployment.refused(meter), (std::vector<Refused>{{other, "measure", reason}}));
  EXPECT_EQ(deployment.messages(meter), (std::vector<std::string>{"measure", "measure"}));
  EXPECT_EQ(reading(), "2");
}

// The operator's messages are no role member's: no check stops them.
TEST_F(MeterTest, TheOperatorsMeasuresAreNotChecked) {
  ASSERT_TRUE(deployment.call("MeterRole", "setLimit|0"));
  EXPECT_TRUE(deployment.send(meter, "measure"));
  EXPECT_EQ(reading(), "1");
  EXPECT_TRUE(deployment.refused(meter).empty());
}
