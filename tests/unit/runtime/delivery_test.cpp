// The scope in which a message is delivered to its receiver on one thread,
// and the decisions noted in it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "Delivery.h"
#include "RecordingActor.h"

using namespace tavrin;

namespace {

using unit::EventLog;
using unit::RecordingActor;

class DeliveryTest : public testing::Test {
protected:
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  // Both recorders are built from log, so log has to be declared before them.
  RecordingActor first{log};
  RecordingActor second{log};
};

TEST_F(DeliveryTest, TheInnermostOpenDeliveryToTheReceiverIsFound) {
  EXPECT_EQ(nullptr, Delivery::openTo(first));
  {
    Delivery outer(first);
    EXPECT_EQ(&outer, Delivery::openTo(first));
    EXPECT_EQ(nullptr, Delivery::openTo(second));
    {
      Delivery toSecond(second);
      // An open delivery to another receiver on top does not hide the outer one.
      EXPECT_EQ(&outer, Delivery::openTo(first));
      EXPECT_EQ(&toSecond, Delivery::openTo(second));
      {
        Delivery inner(first);
        EXPECT_EQ(&inner, Delivery::openTo(first));
      }
      // Closing the inner delivery uncovers the outer one to the same receiver again.
      EXPECT_EQ(&outer, Delivery::openTo(first));
    }
    EXPECT_EQ(nullptr, Delivery::openTo(second));
  }
  EXPECT_EQ(nullptr, Delivery::openTo(first));
}

TEST_F(DeliveryTest, ADecisionIsSeenOnlyByItsOwnDelivery) {
  Delivery outer(first);
  outer.note("repeat", "true");
  {
    Delivery inner(first);
    // The outer delivery has the same receiver and already noted "repeat", yet the inner one
    // starts without it.
    EXPECT_EQ(nullptr, inner.decision("repeat"));
    inner.note("repeat", "false");
    // A second note under the same key replaces the first, so the decision reads "true".
    inner.note("repeat", "true");
    ASSERT_NE(nullptr, inner.decision("repeat"));
    EXPECT_EQ("true", *inner.decision("repeat"));
    Delivery toSecond(second);
    EXPECT_EQ(nullptr, toSecond.decision("repeat"));
  }
  ASSERT_NE(nullptr, outer.decision("repeat"));
  EXPECT_EQ("true", *outer.decision("repeat"));
  EXPECT_EQ(nullptr, outer.decision("other"));
  {
    // Opened after inner has closed but while outer is still open, it takes over notes from
    // neither.
    Delivery next(first);
    EXPECT_EQ(nullptr, next.decision("repeat"));
  }
}

TEST_F(DeliveryTest, ADeliveryIsOpenOnlyOnItsOwnThread) {
  Delivery open(first);
  // Starts as a non-null pointer, so the null seen below must come from the other thread's lookup;
  // join makes that write visible here.
  const Delivery* seenElsewhere = &open;
  std::thread([&] { seenElsewhere = Delivery::openTo(first); }).join();
  EXPECT_EQ(nullptr, seenElsewhere);
  EXPECT_EQ(&open, Delivery::openTo(first));
}

}  // namespace
