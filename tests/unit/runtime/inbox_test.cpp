#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Inbox.h"

using namespace tavrin;

// The receiving end of ordered batches: whatever order a channel's batches
// arrive in, on however many threads, they are handed over in the order of
// their numbers; an epoch starts the numbering anew; a repeated number is
// dropped; a gap that stays open is given up.

namespace {

class InboxTest : public ::testing::Test {
protected:
  InboxTest()
      : inbox([this](Inbox::Message& message) {
          const std::lock_guard<std::mutex> guard(mutex);
          delivered.push_back(message.tagged.message);
        }) {}

  static Inbox::Batch batch(std::initializer_list<const char*> texts) {
    Inbox::Batch made;
    for (const char* text : texts) made.push_back({nullptr, "uan:R:p:1", "uan:S:q:1", {"", text}});
    return made;
  }

  std::vector<std::string> handedOver() {
    const std::lock_guard<std::mutex> guard(mutex);
    return delivered;
  }

  std::mutex mutex;
  std::vector<std::string> delivered;  // guarded by mutex
  Inbox inbox;
};

TEST_F(InboxTest, BatchesThatArriveOutOfOrderAreHandedOverInTheirOrder) {
  inbox.accept("o", 1, 3, batch({"e", "f"}));
  inbox.accept("o", 1, 2, batch({"c", "d"}));
  EXPECT_TRUE(handedOver().empty());
  inbox.accept("o", 1, 1, batch({"a", "b"}));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "f"}), handedOver());
  // Another origin keeps its own numbers.
  inbox.accept("other", 1, 1, batch({"x"}));
  EXPECT_EQ("x", handedOver().back());
}

TEST_F(InboxTest, ANewEpochHandsOverWhatWaitedAndStartsAtOne) {
  inbox.accept("o", 1, 1, batch({"a"}));
  inbox.accept("o", 1, 3, batch({"c"}));  // 2 was lost with a failure
  testing::internal::CaptureStderr();
  inbox.accept("o", 2, 1, batch({"d"}));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<std::string>{"a", "c", "d"}), handedOver());
  EXPECT_NE(std::string::npos, errors.find("Batches 2 to 2 of one-way messages from o never arrived"))
      << errors;
  // A late batch of the old epoch is handed over as it comes.
  inbox.accept("o", 1, 2, batch({"b"}));
  EXPECT_EQ("b", handedOver().back());
}

TEST_F(InboxTest, ARepeatedNumberIsDroppedWithALine) {
  inbox.accept("o", 1, 1, batch({"a"}));
  testing::internal::CaptureStderr();
  inbox.accept("o", 1, 1, batch({"a again"}));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<std::string>{"a"}), handedOver());
  EXPECT_NE(std::string::npos, errors.find("came twice")) << errors;
}

TEST_F(InboxTest, ABatchThatComesAfterItsGapWasGivenUpIsStillHandedOver) {
  inbox.accept("o", 1, 2, batch({"b"}));
  testing::internal::CaptureStderr();
  inbox.giveUpOldGaps(Inbox::Clock::now() + Inbox::kGapMs);
  inbox.accept("o", 1, 1, batch({"a, late"}));
  inbox.accept("o", 1, 1, batch({"a, twice"}));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<std::string>{"b", "a, late"}), handedOver());
  EXPECT_NE(std::string::npos, errors.find("came twice")) << errors;
}

TEST_F(InboxTest, AGapThatStaysOpenIsGivenUpAndWhatWaitedIsHandedOver) {
  inbox.accept("o", 1, 2, batch({"b"}));
  inbox.giveUpOldGaps(Inbox::Clock::now());
  EXPECT_TRUE(handedOver().empty());
  testing::internal::CaptureStderr();
  inbox.giveUpOldGaps(Inbox::Clock::now() + Inbox::kGapMs);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<std::string>{"b"}), handedOver());
  EXPECT_NE(std::string::npos, errors.find("never arrived (none came in time)")) << errors;
  // The numbering goes on after the gap.
  inbox.accept("o", 1, 3, batch({"c"}));
  EXPECT_EQ("c", handedOver().back());
}

TEST_F(InboxTest, BatchesFromManyThreadsAtOnceComeOutInOrder) {
  constexpr int kBatches = 2000;
  std::vector<int> numbers(kBatches);
  for (int i = 0; i < kBatches; ++i) numbers[static_cast<std::size_t>(i)] = i + 1;
  // Shuffled within small windows, as a pool of threads reorders them.
  std::mt19937 random(7);
  for (std::size_t i = 0; i + 8 <= numbers.size(); i += 8)
    std::shuffle(numbers.begin() + static_cast<long>(i), numbers.begin() + static_cast<long>(i + 8), random);
  // Four threads take the batches as they come, as the ORB's pool takes the
  // requests of one connection.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < numbers.size(); i = next++) {
        const std::string text = std::to_string(numbers[i]);
        inbox.accept("o", 1, static_cast<std::uint64_t>(numbers[i]), batch({text.c_str()}));
      }
    });
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> out = handedOver();
  ASSERT_EQ(static_cast<std::size_t>(kBatches), out.size());
  for (int i = 0; i < kBatches; ++i) ASSERT_EQ(std::to_string(i + 1), out[static_cast<std::size_t>(i)]);
}

}  // namespace
