#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "Actor.h"
#include "MessageManager.h"
#include "RecordingActor.h"

// Local delivery runs the receiver on the sender's thread, so an actor that
// answers itself, or a cycle of local actors, nests without end; the message
// manager stops it at a bound, with a report, and the thread unwinds.

namespace {

using unit::adopt;
using unit::unique;

// Answers every asynchronous message by sending one to `to` (its sender
// when `to` is empty), and every synchronous one by calling `to`.
class Answerer : public Actor {
public:
  explicit Answerer(std::string partner = "") : to(std::move(partner)) { behavior = unit::noRole(); }
  void handle(std::string sender, std::string message) override {
    ++handled;
    send(to.empty() ? sender : to, message);
  }
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "role") return Actor::handle_synch(sender, message);
    ++handled;
    return call(to.empty() ? sender : to, message);
  }
  std::string to;
  std::atomic<int> handled{0};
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

TEST(LocalNesting, AnActorAnsweringItselfIsStoppedWithAReportNamingIt) {
  Answerer& self = adopt(std::make_unique<Answerer>(), unique("Answerer"), false);
  const std::string errors =
      errorsOf([&] { MessageManager::Instance()->send(self.uan(), self.uan(), "hi"); });
  EXPECT_EQ(100, self.handled.load());
  EXPECT_NE(std::string::npos, errors.find("MessageManager stops a message nested 100 deep in local "
                                           "deliveries: from " + self.uan() + " to " + self.uan() +
                                           ": hi\n"))
      << errors;
}

TEST(LocalNesting, ACycleOfLocalActorsIsStoppedOnBothPaths) {
  Answerer& a = adopt(std::make_unique<Answerer>(), unique("Cycle"), false);
  Answerer& b = adopt(std::make_unique<Answerer>(), unique("Cycle"), false);
  a.to = b.uan();
  b.to = a.uan();
  std::string answer = "unset";
  const std::string errors = errorsOf([&] {
    MessageManager::Instance()->send("", a.uan(), "ping");
    answer = MessageManager::Instance()->call("", b.uan(), "pong");
  });
  EXPECT_EQ("", answer);
  EXPECT_EQ(200, a.handled + b.handled);
  EXPECT_EQ(2, std::count(errors.begin(), errors.end(), '\n')) << "[" << errors << "]";

  // The bound is per chain: the next message nests from the top again.
  a.handled = 0;
  b.handled = 0;
  errorsOf([&] { MessageManager::Instance()->send("", a.uan(), "again"); });
  EXPECT_EQ(100, a.handled + b.handled);
}

}  // namespace
