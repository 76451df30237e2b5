#include <gtest/gtest.h>
#include <tavrin/TestKit.h>

#include <chrono>
#include <string>

#include "../Orders.h"

using namespace std::chrono_literals;
using tavrin::testkit::Deployment;

// The pipeline on one platform of the test kit: the role and its
// representative, then a gateway, a validator and a fulfiller with 10 units.
class OrdersTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(deployment.started()) << deployment.started().error().reason;
    for (const char* type : {"OrdersRole", "OrdersRRFDM", "Gateway", "Validator", "Fulfiller"})
      ASSERT_TRUE(deployment.create(type)) << type;
  }

  bool order(const std::string& id, int quantity) {
    return bool(deployment.send(gateway, "order|" + id + "|" + std::to_string(quantity)));
  }
  std::string breaker() { return deployment.call("OrdersRole", "breaker").value_or("?"); }

  Deployment deployment{{registerOrders},
                        "Gateway.validator uan:Validator:test:1\n"
                        "Gateway.fulfiller uan:Fulfiller:test:1\n"
                        "Gateway.coolDownMs 1000\n"
                        "Fulfiller.stock 10\n"
                        "OrdersRRFDM.windowMs 60000\n"};
  const std::string gateway = "uan:Gateway:test:1";
};

TEST_F(OrdersTest, AValidOrderIsFulfilledAndAnInvalidOneIsNotTaken) {
  ASSERT_TRUE(order("A1", 3));
  EXPECT_TRUE(deployment.wrote("uan:Fulfiller:test:1: order A1 sent, 7 left"));
  EXPECT_TRUE(deployment.wrote(gateway + ": order A1 fulfilled"));
  ASSERT_TRUE(order("A2", 0));
  EXPECT_TRUE(deployment.wrote(gateway + ": order A2 not taken: the quantity is no positive number"));
}

// A failure downstream opens the breaker: the next order is refused where
// the gateway sends it, and the gateway says why. After the cool-down the
// timer half-closes it, and an order that goes through closes it.
TEST_F(OrdersTest, AFailureOpensTheBreakerAndTheTimerHalfClosesIt) {
  ASSERT_TRUE(order("B1", 50));
  EXPECT_TRUE(deployment.wrote(gateway + ": order B1 failed: the breaker opens"));
  EXPECT_EQ(breaker(), "open");
  ASSERT_TRUE(order("B2", 1));
  EXPECT_TRUE(deployment.wrote(gateway + ": order B2 not sent: the breaker is open"));
  EXPECT_FALSE(deployment.wrote("order B2 sent"));

  deployment.advance(999ms);
  EXPECT_EQ(breaker(), "open");
  deployment.advance(1ms);
  EXPECT_EQ(breaker(), "half");
  ASSERT_TRUE(order("B3", 1));
  EXPECT_TRUE(deployment.wrote(gateway + ": order B3 fulfilled"));
  EXPECT_EQ(breaker(), "closed");
}

TEST_F(OrdersTest, TheRateLimitRefusesOrdersBeyondItsRate) {
  ASSERT_TRUE(deployment.call("OrdersRole", "set|rate|2"));
  for (const char* id : {"C1", "C2", "C3"}) ASSERT_TRUE(order(id, 1));
  EXPECT_TRUE(deployment.wrote(gateway + ": order C2 fulfilled"));
  EXPECT_TRUE(deployment.wrote(gateway + ": order C3 not sent: the rate of 2 orders is spent"));
}
