#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "Actor.h"
#include "CRFDM.h"
#include "RRFDM.h"
#include "RecordingActor.h"
#include "StateLock.h"

// The state lock that a representative takes on a "lock" event and releases
// on an "unlock" event, possibly on another thread.

namespace {

using namespace std::chrono_literals;
using unit::StdoutCapture;
using unit::unique;

// Long enough for a waiting thread to have been let through by mistake.
constexpr auto kStillWaiting = 50ms;
// Far longer than any release takes; only a hang reaches it.
constexpr auto kReleased = 5s;

// Frees the lock when the test ends, so no thread stays blocked on it after
// a failed expectation.
struct FreeOnExit {
  std::function<void()> unlock;
  ~FreeOnExit() { unlock(); }
};

TEST(StateLock, IsReleasedFromAnotherThread) {
  StateLock lock;
  lock.lock();
  EXPECT_TRUE(lock.isHeld());
  std::async(std::launch::async, [&] { lock.unlock(); }).get();
  EXPECT_FALSE(lock.isHeld());

  auto again = std::async(std::launch::async, [&] { lock.lock(); });
  const FreeOnExit free{[&] { lock.unlock(); }};
  EXPECT_EQ(std::future_status::ready, again.wait_for(kReleased));
}

TEST(StateLock, LockWaitsUntilAnotherThreadUnlocks) {
  StateLock lock;
  lock.lock();
  auto waiting = std::async(std::launch::async, [&] { lock.lock(); });
  const FreeOnExit free{[&] { lock.unlock(); }};
  EXPECT_EQ(std::future_status::timeout, waiting.wait_for(kStillWaiting));

  std::async(std::launch::async, [&] { lock.unlock(); }).get();
  EXPECT_EQ(std::future_status::ready, waiting.wait_for(kReleased));
  EXPECT_TRUE(lock.isHeld());
}

TEST(StateLock, UnlockWhileFreeLeavesItFreeAndBanksNothing) {
  StateLock lock;
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(lock.isHeld());

  lock.lock();
  auto second = std::async(std::launch::async, [&] { lock.lock(); });
  const FreeOnExit free{[&] { lock.unlock(); }};
  EXPECT_EQ(std::future_status::timeout, second.wait_for(kStillWaiting))
      << "two earlier unlocks let a second holder in";
  lock.unlock();
  EXPECT_EQ(std::future_status::ready, second.wait_for(kReleased));
}

// The representatives take their state lock on a "lock" event and release it
// on an "unlock" event that may arrive on another thread.
struct LockedRepresentative {
  const char* name;
  std::function<std::unique_ptr<Actor>()> make;
  std::function<bool(Actor&)> isLocked;
};

std::ostream& operator<<(std::ostream& out, const LockedRepresentative& r) { return out << r.name; }

class RepresentativeLock : public testing::TestWithParam<LockedRepresentative> {};

TEST_P(RepresentativeLock, LockAndUnlockEventsOnDifferentThreads) {
  const std::unique_ptr<Actor> representative = GetParam().make();
  Actor& actor = *representative;
  auto isLocked = [&] { return GetParam().isLocked(actor); };
  auto event = [&](const char* text) {
    return std::async(std::launch::async, [&actor, text] { return actor.handle_synch("", text); });
  };

  EXPECT_EQ("", event("lock").get());
  EXPECT_TRUE(isLocked());

  auto second = event("lock");
  const FreeOnExit free{[&] { actor.handle_synch("", "unlock"); }};
  EXPECT_EQ(std::future_status::timeout, second.wait_for(kStillWaiting));
  EXPECT_EQ("", event("unlock").get());
  ASSERT_EQ(std::future_status::ready, second.wait_for(kReleased));
  EXPECT_EQ("", second.get());
  EXPECT_TRUE(isLocked());

  event("unlock").get();
  event("unlock").get();
  EXPECT_FALSE(isLocked());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RepresentativeLock,
    testing::Values(
        LockedRepresentative{"RoleRepresentative",
                             [] { return std::make_unique<RRFDM>(unique("UnitOwnerRole")); },
                             [](Actor& a) { return static_cast<RRFDM&>(a).isLocked(); }},
        LockedRepresentative{"CoordinatorRepresentative", [] { return std::make_unique<CRFDM>(); },
                             [](Actor& a) { return static_cast<CRFDM&>(a).isLocked(); }}),
    [](const testing::TestParamInfo<LockedRepresentative>& info) {
      return std::string(info.param.name);
    });

TEST(CoordinatorRepresentative, AskWaitsForTheCoordinatorsUnlock) {
  CRFDM cr;
  cr.handle_synch("", "lock");
  StdoutCapture quiet;
  auto asking = std::async(std::launch::async, [&] {
    return cr.handle_synch("", "ask|constraintType|R|op|parameters|R|OtherRole");
  });
  const FreeOnExit free{[&] { cr.handle_synch("", "unlock"); }};
  EXPECT_EQ(std::future_status::timeout, asking.wait_for(kStillWaiting));

  cr.handle_synch("", "unlock");
  ASSERT_EQ(std::future_status::ready, asking.wait_for(kReleased));
  EXPECT_EQ("", asking.get());
  EXPECT_FALSE(cr.isLocked()) << "ask keeps the lock";
}

}  // namespace
