#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Actor.h"
#include "DeliveryLanes.h"

using namespace tavrin;

// A lane per (receiver, sender): a delivery into a busy lane waits behind
// the running one and runs on the lane's thread, in order; lanes of other
// senders run at once, unless the receiver handles one message at a time.

namespace {

// Lets a delivery hold its lane until the test opens the gate.
class Gate {
public:
  void waitOpen() {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  void openIt() {
    const std::lock_guard<std::mutex> guard(mutex);
    open = true;
    changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};

struct Recorder {
  void note(const std::string& what) {
    const std::lock_guard<std::mutex> guard(mutex);
    order.push_back(what);
    threads.push_back(std::this_thread::get_id());
  }
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::thread::id> threads;
};

DeliveryLanes::Run runIn(const Actor& receiver, const std::string& sender, std::function<void()> work) {
  return DeliveryLanes::Instance()->run(receiver, sender, work, [&] { return work; });
}

TEST(DeliveryLanes, ADeliveryIntoABusyLaneWaitsAndRunsOnTheLanesThreadInOrder) {
  Actor receiver;
  Gate gate;
  Recorder recorder;
  std::thread first([&] {
    runIn(receiver, "uan:S:p:1", [&] {
      gate.waitOpen();
      recorder.note("first");
    });
  });
  gate.waitEntered();
  EXPECT_EQ(DeliveryLanes::Run::Queued, runIn(receiver, "uan:S:p:1", [&] { recorder.note("second"); }));
  EXPECT_EQ(DeliveryLanes::Run::Queued, runIn(receiver, "uan:S:p:1", [&] { recorder.note("third"); }));
  gate.openIt();
  first.join();
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), recorder.order);
  EXPECT_EQ(recorder.threads[0], recorder.threads[2]);
  EXPECT_EQ(0u, DeliveryLanes::Instance()->running());
}

TEST(DeliveryLanes, OtherSendersRunAtOnceUnlessTheReceiverTakesOneAtATime) {
  for (const bool oneAtATime : {false, true}) {
    Actor receiver;
    receiver.setHandlesOneAtATime(oneAtATime);
    Gate gate;
    std::thread first([&] { runIn(receiver, "uan:S:p:1", [&] { gate.waitOpen(); }); });
    gate.waitEntered();
    bool ran = false;
    const DeliveryLanes::Run run = runIn(receiver, "uan:T:p:1", [&] { ran = true; });
    EXPECT_EQ(oneAtATime ? DeliveryLanes::Run::Queued : DeliveryLanes::Run::Ran, run) << oneAtATime;
    EXPECT_EQ(!oneAtATime, ran);
    gate.openIt();
    first.join();
    EXPECT_TRUE(ran);
  }
}

TEST(DeliveryLanes, ALaneOfAnActorToItselfTakesABoundedNumberOfRounds) {
  Actor self;
  int rounds = 0;
  std::function<void()> again;
  // The actor's name is empty here: its lane of sender "" is its own.
  again = [&] {
    ++rounds;
    if (runIn(self, "", again) == DeliveryLanes::Run::Refused) return;
  };
  EXPECT_EQ(DeliveryLanes::Run::Ran, runIn(self, "", again));
  EXPECT_EQ(DeliveryLanes::kMaxSelfRounds, rounds);
}

}  // namespace
