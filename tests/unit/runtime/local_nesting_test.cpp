#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Actor.h"
#include "MessageManager.h"
#include "RecordingActor.h"

using namespace tavrin;

// Local delivery runs the receiver on the sender's thread. A one-way message
// into a lane that is already running on the thread (an actor that answers
// itself, a cycle of local actors) waits behind the running message instead
// of nesting, so such loops run any number of rounds at a bounded depth and
// in order; an actor that answers itself, and a cycle of synchronous calls,
// which must nest, are stopped at a bound, with a report, and the thread
// unwinds.

namespace {

using unit::adopt;
using unit::unique;

thread_local int handlerDepth = 0;

// Answers every asynchronous message by sending one to `to` (its sender
// when `to` is empty), until it has handled `rounds` of them, and every
// synchronous one by calling `to`. Notes how deep its handlers nested.
class Answerer : public Actor {
public:
  explicit Answerer(int roundsIn = 0) : rounds(roundsIn) { behavior = unit::noRole(); }
  void handle(std::string sender, std::string message) override {
    ++handlerDepth;
    deepest = std::max(deepest.load(), handlerDepth);
    order.push_back(message);
    if (++handled < rounds) send(to.empty() ? sender : to, std::to_string(handled.load()));
    --handlerDepth;
  }
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "role") return Actor::handle_synch(sender, message);
    ++handled;
    return call(to.empty() ? sender : to, message);
  }
  const int rounds;
  std::string to;
  std::atomic<int> handled{0};
  std::atomic<int> deepest{0};
  std::vector<std::string> order;
};

// What a message manager's operation writes on standard error; standard
// output (the delivery lines) is dropped.
template <typename Operation>
std::string errorsOf(Operation operation) {
  unit::StdoutCapture quiet;
  testing::internal::CaptureStderr();
  operation();
  return testing::internal::GetCapturedStderr();
}

TEST(LocalNesting, AnActorAnsweringItselfRunsAtTheDepthOfOneAndIsStoppedWithAReport) {
  Answerer& self = adopt(std::make_unique<Answerer>(10000), unique("Answerer"), false);
  const std::string errors = errorsOf([&] { MessageManager::Instance()->send(self.uan(), self.uan(), "0"); });
  // Every answer waits behind the running one; the hundredth is refused.
  EXPECT_EQ(100, self.handled.load());
  EXPECT_EQ(1, self.deepest.load());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(std::to_string(i), self.order[static_cast<std::size_t>(i)]);
  EXPECT_NE(std::string::npos, errors.find("MessageManager stops a message nested 100 deep in local "
                                           "deliveries: from " +
                                           self.uan() + " to " + self.uan() + ": 100\n"))
      << errors;
}

TEST(LocalNesting, ACycleOfOneWayMessagesQueuesInsteadOfNesting) {
  Answerer& a = adopt(std::make_unique<Answerer>(5000), unique("Cycle"), false);
  Answerer& b = adopt(std::make_unique<Answerer>(5000), unique("Cycle"), false);
  a.to = b.uan();
  b.to = a.uan();
  const std::string errors = errorsOf([&] { MessageManager::Instance()->send("", a.uan(), "0"); });
  EXPECT_EQ("", errors);
  // a stops answering at its 5000th message.
  EXPECT_EQ(5000, a.handled.load());
  EXPECT_EQ(4999, b.handled.load());
  // The first message's handler nests b's, and b's answer runs in a lane of
  // its own (another sender) at the third level; every message after it
  // waits behind a running one.
  EXPECT_LE(std::max(a.deepest.load(), b.deepest.load()), 3);
}

TEST(LocalNesting, ACycleOfSynchronousCallsIsStoppedWithAReport) {
  Answerer& a = adopt(std::make_unique<Answerer>(), unique("Cycle"), false);
  Answerer& b = adopt(std::make_unique<Answerer>(), unique("Cycle"), false);
  a.to = b.uan();
  b.to = a.uan();
  std::string answer = "unset";
  const std::string errors =
      errorsOf([&] { answer = MessageManager::Instance()->call("", b.uan(), "pong"); });
  EXPECT_EQ("", answer);
  EXPECT_EQ(100, a.handled + b.handled);
  EXPECT_NE(std::string::npos, errors.find("MessageManager stops a message nested 100 deep in local "
                                           "deliveries: from " +
                                           a.uan() + " to " + b.uan() + ": pong\n"))
      << errors;

  // The bound is per chain: the next call nests from the top again.
  a.handled = 0;
  b.handled = 0;
  errorsOf([&] { MessageManager::Instance()->call("", a.uan(), "again"); });
  EXPECT_EQ(100, a.handled + b.handled);
}

}  // namespace
