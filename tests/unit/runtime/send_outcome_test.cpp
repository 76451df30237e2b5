#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Actor.h"
#include "MessageManager.h"
#include "RecordingActor.h"

using namespace tavrin;

// What a sender learns of its message and of its call: delivered here,
// queued behind its earlier message, refused, not bound or unreachable, the
// handler failed; and why a call got no answer.

namespace {

using unit::adopt;
using unit::unique;

// Throws from both handlers on "throw"; on "again" sends itself "later"
// from inside its handler and keeps what that send returned.
class Outcomes : public Actor {
public:
  Outcomes() { behavior = unit::noRole(); }
  void handle(std::string /*sender*/, std::string message) override {
    if (message == "throw") throw std::out_of_range("no such order");
    if (message == "again") inner = send(uan(), "later");
  }
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "throw") throw std::out_of_range("no such answer");
    return Actor::handle_synch(sender, message);
  }
  SendResult inner;
};

std::string quietly(const std::function<void()>& step) {
  unit::StdoutCapture quiet;
  testing::internal::CaptureStderr();
  step();
  return testing::internal::GetCapturedStderr();
}

TEST(SendOutcome, SaysWhatBecameOfEachMessage) {
  Outcomes& actor = adopt(std::make_unique<Outcomes>(), unique("Outcomes"), false);
  Outcomes& sender = adopt(std::make_unique<Outcomes>(), unique("Sender"), false);
  SendResult delivered, failed, unbound, again;
  quietly([&] {
    delivered = sender.send(actor.uan(), "hello");
    failed = sender.send(actor.uan(), "throw");
    unbound = sender.send("uan:Nobody:nowhere:1", "hello");
    again = actor.send(actor.uan(), "again");
  });
  EXPECT_EQ(SendOutcome::DeliveredLocally, delivered.outcome);
  EXPECT_TRUE(delivered.ok());
  EXPECT_EQ(SendOutcome::HandlerFailed, failed.outcome);
  EXPECT_EQ("no such order", failed.reason);
  EXPECT_FALSE(failed.ok());
  // The unit tests run without a Naming Service.
  EXPECT_EQ(SendOutcome::Unreachable, unbound.outcome);
  EXPECT_FALSE(unbound.ok());
  // The actor's next message to itself waits behind the one being handled.
  EXPECT_EQ(SendOutcome::DeliveredLocally, again.outcome);
  EXPECT_EQ(SendOutcome::QueuedLocally, actor.inner.outcome);
  EXPECT_TRUE(actor.inner.ok());
}

TEST(SendOutcome, ACallSaysWhyItGotNoAnswer) {
  Outcomes& actor = adopt(std::make_unique<Outcomes>(), unique("Outcomes"), false);
  Outcomes& caller = adopt(std::make_unique<Outcomes>(), unique("Caller"), false);
  CallResult answered, failed, unreachable;
  quietly([&] {
    answered = caller.attemptCall(actor.uan(), "role");
    failed = caller.attemptCall(actor.uan(), "throw");
    unreachable = caller.attemptCall("uan:Nobody:nowhere:1", "role");
  });
  EXPECT_TRUE(answered.ok());
  EXPECT_EQ("", *answered.answer);
  EXPECT_EQ(CallFailure::HandlerFailed, failed.failure);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(CallFailure::Unreachable, unreachable.failure);
}

}  // namespace
