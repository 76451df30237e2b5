#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Outbox.h"
#include "Servants.h"

using namespace tavrin;

// The outbound path of one-way messages: one ordered batch per request, in
// numbers that count up, to a peer that offers it; one asynchronous_message
// per message to a peer that answers BAD_OPERATION; a request that never
// reached a live object sent once more to the reference the Naming Service
// holds now; one that may have arrived never sent twice.

namespace {

// A peer's Messenger that records what reaches it. failure: what its version
// probe throws first (once), to stand for a dead or failing peer.
class Peer : public virtual POA_Messenger {
public:
  enum class Kind { OffersBatches, Predates };
  explicit Peer(Kind kindIn, const CORBA::SystemException* failureIn = nullptr)
      : kind(kindIn), failure(failureIn) {}

  void asynchronous_message(const char* dest, const char* sender, const char* message) override {
    note(std::string("single ") + dest + " " + sender + " " + message);
  }
  char* synchronous_message(const char*, const char*, const char*) override { return CORBA::string_dup(""); }
  char* leased_role_answer(const char*, RoleAnswerHolder_ptr, CORBA::ULongLong& generation,
                           CORBA::ULong& lease) override {
    generation = 0;
    lease = 0;
    return CORBA::string_dup("");
  }
  void ordered_messages(const char* origin, CORBA::ULong epoch, CORBA::ULongLong number,
                        const OrderedMessages& messages) override {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      numbers.push_back(number);
      received += messages.length();
      arrived.notify_all();
    }
    // A request takes a while on the wire, so that what follows gathers.
    if (slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::string text = "batch " + std::string(origin).substr(std::string(origin).find('/')) + " " +
                       std::to_string(epoch) + " " + std::to_string(number) + ":";
    for (CORBA::ULong i = 0; i < messages.length(); ++i) text += std::string(" ") + messages[i].message.in();
    note(text);
  }
  char* checked_message(const char*, const char*, const char*) override { return CORBA::string_dup(""); }
  CORBA::ULong ordered_messages_version() override {
    if (failure != nullptr) {
      const CORBA::SystemException* thrown = failure;
      failure = nullptr;
      thrown->_raise();
    }
    if (kind == Kind::Predates) throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
    return 1;
  }

  std::vector<std::string> seen() {
    const std::lock_guard<std::mutex> guard(mutex);
    return notes;
  }
  // Waits until count messages have come in batches; the batch numbers.
  std::vector<CORBA::ULongLong> waitForMessages(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(20), [&] { return received >= count; });
    return numbers;
  }
  bool slow = false;

private:
  void note(std::string text) {
    const std::lock_guard<std::mutex> guard(mutex);
    notes.push_back(std::move(text));
  }
  const Kind kind;
  const CORBA::SystemException* failure;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> notes;
  std::vector<CORBA::ULongLong> numbers;
  std::size_t received = 0;
};

// What the outbox of a test looks up and forgets. It and the outbox live as
// long as the process, as the platform's do: a channel's thread may still
// run when the test is over.
struct Lookups {
  Messenger_var fresh;
  std::vector<std::string> resolved;
  std::vector<std::string> forgotten;
};

struct OutboxTest : ::testing::Test {
  Lookups& lookups = *new Lookups;
  Outbox& outbox = *new Outbox(
      [&lookups = lookups](const std::string& name) {
        lookups.resolved.push_back(name);
        return Messenger::_duplicate(lookups.fresh.in());
      },
      [&lookups = lookups](const std::string& name) { lookups.forgotten.push_back(name); }, 1 << 20);
  Messenger_var& fresh = lookups.fresh;
  std::vector<std::string>& resolved = lookups.resolved;
  std::vector<std::string>& forgotten = lookups.forgotten;
};

TEST_F(OutboxTest, APeerThatOffersBatchesGetsNumberedRequests) {
  auto* peer = new Peer(Peer::Kind::OffersBatches);
  Messenger_var reference = unit::activate(peer);
  outbox.send("uan:R:batching:1", reference.in(), "uan:S:here:1", "|one");
  outbox.send("uan:R:batching:2", reference.in(), "uan:S:here:1", "|two");
  const std::vector<std::string> seen = peer->seen();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(seen[0].substr(seen[0].find(' ', 7)), " 1 1: |one");
  EXPECT_EQ(seen[1].substr(seen[1].find(' ', 7)), " 1 2: |two");
  EXPECT_TRUE(resolved.empty());
}

TEST_F(OutboxTest, WhatHandlersOfABatchSendLeavesAsOneRequestWhenTheBatchIsDone) {
  auto* peer = new Peer(Peer::Kind::OffersBatches);
  Messenger_var reference = unit::activate(peer);
  {
    const Outbox::Gathering answers;
    outbox.send("uan:R:gathering:1", reference.in(), "uan:S:here:1", "|one");
    outbox.send("uan:R:gathering:2", reference.in(), "uan:S:here:2", "|two");
    EXPECT_TRUE(peer->seen().empty()) << "sent before the batch was done";
  }
  const std::vector<std::string> seen = peer->seen();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(seen[0].substr(seen[0].find(' ', 7)), " 1 1: |one |two");
}

TEST_F(OutboxTest, AGatheringSendsWhatIsEnoughToKeepTheReceiverBusyBeforeItEnds) {
  auto* peer = new Peer(Peer::Kind::OffersBatches);
  Messenger_var reference = unit::activate(peer);
  const Outbox::Gathering answers;
  for (std::size_t i = 0; i < Outbox::kGatheredMessages; ++i)
    outbox.send("uan:R:enough:1", reference.in(), "uan:S:here:1", "|m");
  ASSERT_EQ(1u, peer->seen().size());
  outbox.send("uan:R:enough:1", reference.in(), "uan:S:here:1", "|next");
  EXPECT_EQ(1u, peer->seen().size()) << "the next did not gather anew";
}

TEST_F(OutboxTest, WhatGatheredLeavesBeforeARequestThatGoesDirectly) {
  auto* peer = new Peer(Peer::Kind::OffersBatches);
  Messenger_var reference = unit::activate(peer);
  const Outbox::Gathering answers;
  outbox.send("uan:R:direct:1", reference.in(), "uan:S:here:1", "|first");
  Outbox::sendGathered();
  ASSERT_EQ(1u, peer->seen().size());
  // Gathering goes on after it.
  outbox.send("uan:R:direct:1", reference.in(), "uan:S:here:1", "|second");
  EXPECT_EQ(1u, peer->seen().size());
}

TEST_F(OutboxTest, BurstsFromManyThreadsLeaveInBatchesNumberedOnceEach) {
  auto* peer = new Peer(Peer::Kind::OffersBatches);
  peer->slow = true;
  Messenger_var reference = unit::activate(peer);
  constexpr int kThreads = 4;
  constexpr int kBursts = 60;
  constexpr int kPerBurst = 20;
  // Bursts with pauses between them: the channel's own thread goes idle and
  // is wanted again, many times.
  for (int burst = 0; burst < kBursts; ++burst) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kPerBurst; ++i) outbox.send("uan:R:busy:1", reference.in(), "uan:S:here:1", "|m");
      });
    for (std::thread& thread : threads) thread.join();
    peer->waitForMessages(static_cast<std::size_t>((burst + 1) * kThreads * kPerBurst));
  }
  const std::vector<CORBA::ULongLong> numbers = peer->waitForMessages(kBursts * kThreads * kPerBurst);
  ASSERT_FALSE(numbers.empty());
  EXPECT_LT(numbers.size(), static_cast<std::size_t>(kBursts * kThreads * kPerBurst)) << "nothing gathered";
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(i + 1, numbers[i]) << "batch " << i;
}

TEST_F(OutboxTest, APeerThatPredatesBatchesGetsOneRequestPerMessage) {
  auto* peer = new Peer(Peer::Kind::Predates);
  Messenger_var reference = unit::activate(peer);
  outbox.send("uan:R:old:1", reference.in(), "uan:S:here:1", "|one");
  outbox.send("uan:R:old:1", reference.in(), "uan:S:here:1", "|two");
  EXPECT_EQ((std::vector<std::string>{"single uan:R:old:1 uan:S:here:1 |one",
                                      "single uan:R:old:1 uan:S:here:1 |two"}),
            peer->seen());
}

TEST_F(OutboxTest, ARequestThatReachedNoLiveObjectGoesOnceToTheNameAsBoundNow) {
  static const CORBA::TRANSIENT refused(0, CORBA::COMPLETED_NO);
  auto* gone = new Peer(Peer::Kind::OffersBatches, &refused);
  auto* successor = new Peer(Peer::Kind::OffersBatches);
  Messenger_var stale = unit::activate(gone);
  fresh = unit::activate(successor);
  outbox.send("uan:R:restarted:1", stale.in(), "uan:S:here:1", "|first");
  EXPECT_TRUE(gone->seen().empty());
  ASSERT_EQ(1u, successor->seen().size());
  // A new epoch, numbered from 1: the receiver waits for nothing of the old.
  EXPECT_EQ(" 2 1: |first", successor->seen()[0].substr(successor->seen()[0].find(' ', 7)));
  EXPECT_EQ((std::vector<std::string>{"uan:R:restarted:1"}), resolved);
}

TEST_F(OutboxTest, ARequestThatMayHaveArrivedIsNeverSentTwice) {
  static const CORBA::COMM_FAILURE broken(0, CORBA::COMPLETED_MAYBE);
  auto* failing = new Peer(Peer::Kind::OffersBatches, &broken);
  Messenger_var reference = unit::activate(failing);
  fresh = Messenger::_duplicate(reference.in());
  testing::internal::CaptureStderr();
  outbox.send("uan:R:flaky:1", reference.in(), "uan:S:here:1", "|once");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(failing->seen().empty());
  EXPECT_TRUE(resolved.empty());
  EXPECT_EQ((std::vector<std::string>{"uan:R:flaky:1"}), forgotten);
  EXPECT_NE(std::string::npos,
            errors.find("Dead letter (receiver unreachable) to uan:R:flaky:1 from uan:S:here:1: once"))
      << errors;
  // The next message goes out, in a new epoch.
  outbox.send("uan:R:flaky:1", reference.in(), "uan:S:here:1", "|next");
  ASSERT_EQ(1u, failing->seen().size());
  EXPECT_EQ(" 2 1: |next", failing->seen()[0].substr(failing->seen()[0].find(' ', 7)));
}

}  // namespace
