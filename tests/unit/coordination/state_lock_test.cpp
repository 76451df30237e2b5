/*
 * Checks how StateLock arbitrates between asks, which share it, and owners, which hold it alone,
 * first on the lock itself and then through the events that representatives handle. Calls expected
 * to block run on threads of their own, and a test tells a blocked call from a finished one by its
 * future: a short wait that must time out, then a long one that must not. The lease tests give the
 * lock a clock moved by hand and capture standard error, so expiry and its reports are checked
 * without waiting out a lease. A table of rules sends events through Events::read and answerOwner
 * in order and compares the answers, the number of updates applied and the final hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Actor.h"
#include "CRFDM.h"
#include "Events.h"
#include "HelloWorldPrinterRRFDM.h"
#include "HelloWorldSenderType1RRFDM.h"
#include "RRFDM.h"
#include "RecordingActor.h"
#include "StateLock.h"

using namespace tavrin;
using namespace tavrin::samples;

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
  // Declare the guard after the futures whose threads it frees. Locals are destroyed in reverse
  // order, and the destructor of a future from std::async waits for its thread, so a guard
  // declared earlier would run too late to unblock it. The function also runs after a test that
  // passed, so its unlocks must do no harm on a lock that is already free.
  std::function<void()> unlock;
  ~FreeOnExit() { unlock(); }
};

// Runs f on a thread of its own.
template <typename F>
auto onAnotherThread(F f) {
  // The launch policy is needed: with the default one the call may be deferred, and wait_for then
  // reports neither timeout nor ready, so both waits() and ends() would be false. Dropping the
  // returned future blocks until f has returned.
  return std::async(std::launch::async, std::move(f));
}

// Whether future is still waiting after kStillWaiting, and done within
// kReleased.
template <typename Future>
bool waits(Future& future) {
  // A true result costs the whole 50 ms, while a call that got through makes this return false at
  // once.
  return future.wait_for(kStillWaiting) == std::future_status::timeout;
}
template <typename Future>
bool ends(Future& future) {
  // Returns as soon as the thread is done, so the five seconds are spent only when the expectation
  // is about to fail.
  return future.wait_for(kReleased) == std::future_status::ready;
}
// Waits for a future that may have been read already.
template <typename Future>
void settle(Future& future) {
  // get() leaves a future without a state, and waiting on such a future is undefined, hence the
  // check.
  if (future.valid()) future.wait();
}

// Shared holds are counted and belong to no thread: two threads take one each, a third gives one
// back, and the lock must stay held until the count reaches zero.
TEST(StateLock, AsksHoldItTogetherAndAnyThreadLetsGo) {
  StateLock lock;
  lock.lockShared();
  auto second = onAnotherThread([&] { lock.lockShared(); });
  // The first unlock would let the second ask in if it were wrongly blocked, and settle waits
  // until it has its hold, so that the last unlock has something to release.
  const FreeOnExit free{[&] {
    lock.unlockShared();
    settle(second);
    lock.unlockShared();
  }};
  ASSERT_TRUE(ends(second)) << "an ask waited for another ask";
  EXPECT_TRUE(lock.isHeld());

  // get() makes sure the unlock has finished on its thread before isHeld is read.
  onAnotherThread([&] { lock.unlockShared(); }).get();
  EXPECT_TRUE(lock.isHeld()) << "one ask's end freed the other's hold";
  lock.unlockShared();
  EXPECT_FALSE(lock.isHeld());
}

TEST(StateLock, AnAskWaitsUntilAnotherThreadUnlocks) {
  StateLock lock;
  ASSERT_TRUE(lock.lockFor(""));
  auto asking = onAnotherThread([&] { lock.lockShared(); });
  // The order matters: the owner lets go, the ask comes in, and then its hold is dropped. Dropping
  // it before settle could come too early and leave the lock held.
  const FreeOnExit free{[&] {
    lock.unlockFor("");
    settle(asking);
    lock.unlockShared();
  }};
  EXPECT_TRUE(waits(asking));

  // The unlocking thread is not the one that locked, which a std::mutex would not allow.
  onAnotherThread([&] { lock.unlockFor(""); }).get();
  EXPECT_TRUE(ends(asking));
  EXPECT_TRUE(lock.isHeld());
}

// Two asks run when the lock arrives, so it must wait through the first unlock, with one hold
// left, and come in after the second, with none.
TEST(StateLock, ALockWaitsForTheAsksAlreadyRunning) {
  StateLock lock;
  lock.lockShared();
  lock.lockShared();
  auto locking = onAnotherThread([&] { return lock.lockFor("owner.1"); });
  const FreeOnExit free{[&] {
    lock.unlockShared();
    lock.unlockShared();
    settle(locking);
    lock.unlockFor("owner.1");
  }};
  EXPECT_TRUE(waits(locking));
  lock.unlockShared();
  EXPECT_TRUE(waits(locking)) << "the lock came in while an ask was still running";
  lock.unlockShared();
  // An assertion, not an expectation, because get() on a lock that never comes in would block the
  // test.
  ASSERT_TRUE(ends(locking));
  EXPECT_TRUE(locking.get());
}

// A lock that waits closes the door to new asks, although the lock is only held shared at that
// moment. The ask must therefore stay out twice: while the owner waits, and again while the owner
// holds.
TEST(StateLock, AnAskArrivingWhileALockWaitsWaitsBehindIt) {
  StateLock lock;
  lock.lockShared();
  auto locking = onAnotherThread([&] { return lock.lockFor("owner.1"); });
  // The owner has to be waiting before the later ask starts; otherwise the ask would simply share
  // the lock with the first one.
  ASSERT_TRUE(waits(locking));
  auto later = onAnotherThread([&] { lock.lockShared(); });
  // Releases in the order in which the waiters come in: the running ask, the owner, then the ask
  // behind it.
  const FreeOnExit free{[&] {
    lock.unlockShared();
    settle(locking);
    lock.unlockFor("owner.1");
    settle(later);
    lock.unlockShared();
  }};
  EXPECT_TRUE(waits(later)) << "an ask went ahead of a waiting lock";

  lock.unlockShared();
  ASSERT_TRUE(ends(locking));
  EXPECT_TRUE(locking.get());
  EXPECT_TRUE(waits(later)) << "an ask came in while the owner held the lock";
  lock.unlockFor("owner.1");
  EXPECT_TRUE(ends(later));
}

// The counterpart of the rule that asks queue behind a waiting lock. With first.1 holding, an ask
// and then second.1 wait; when first.1 unlocks, the ask goes first and second.1 waits for it to
// end, so a run of owners cannot shut asks out.
TEST(StateLock, AsksThatWaitedThroughALockComeInBeforeTheNextLock) {
  StateLock lock;
  ASSERT_TRUE(lock.lockFor("first.1"));
  auto asking = onAnotherThread([&] { lock.lockShared(); });
  // Establishes that the ask was already waiting when the second lock arrived, which is what earns
  // it its place ahead.
  ASSERT_TRUE(waits(asking));
  auto next = onAnotherThread([&] { return lock.lockFor("second.1"); });
  const FreeOnExit free{[&] {
    lock.unlockFor("first.1");
    settle(asking);
    lock.unlockShared();
    settle(next);
    lock.unlockFor("second.1");
  }};
  ASSERT_TRUE(waits(next));

  lock.unlockFor("first.1");
  ASSERT_TRUE(ends(asking)) << "the next lock kept out an ask that waited for the first";
  EXPECT_TRUE(waits(next)) << "a lock came in during an ask";
  lock.unlockShared();
  ASSERT_TRUE(ends(next));
  EXPECT_TRUE(next.get());
}

TEST(StateLock, AStreamOfAsksDoesNotKeepAnOwnerOut) {
  StateLock lock;
  // Asks that overlap: at every moment one of them holds the lock.
  std::atomic<bool> stop{false};
  std::vector<std::future<void>> askers;
  for (int i = 0; i < 4; ++i) {
    askers.push_back(onAnotherThread([&] {
      while (!stop) {
        // The hold lasts for one pass of the loop, sleep included, and the next pass takes a new
        // one straight away. An owner that simply waited for a moment without asks might never
        // find one among four such threads.
        const StateLock::AskHold hold(lock);
        std::this_thread::sleep_for(1ms);
      }
    }));
  }
  // The askers loop until stop is set, so without this guard the destructors of their futures
  // would wait for ever when an assertion leaves the test early.
  const FreeOnExit free{[&] {
    stop = true;
    for (auto& asker : askers) asker.wait();
  }};
  // Several rounds, so that the owner has to get in again after the askers have taken the lock
  // back, not just once at the start.
  for (int round = 0; round < 5; ++round) {
    auto locking = onAnotherThread([&] { return lock.lockFor(""); });
    ASSERT_TRUE(ends(locking)) << "asks kept the owner out";
    EXPECT_TRUE(locking.get());
    lock.unlockFor("");
  }
}

// An unlock on a free lock must not push the count of holds below zero. If two unlocks left it at
// -2, one ask would bring it to -1, and a lock that looks for running asks would find none and
// come in. The guards in these tests also rely on this, as they often unlock once more than
// needed.
TEST(StateLock, UnlockWhileFreeLeavesItFreeAndBanksNothing) {
  StateLock lock;
  lock.unlockShared();
  lock.unlockShared();
  lock.unlockFor("");
  EXPECT_FALSE(lock.isHeld());

  lock.lockShared();
  auto locking = onAnotherThread([&] { return lock.lockFor("owner.1"); });
  const FreeOnExit free{[&] {
    lock.unlockShared();
    settle(locking);
    lock.unlockFor("owner.1");
  }};
  EXPECT_TRUE(waits(locking)) << "two earlier unlocks let a lock in during an ask";
  lock.unlockShared();
  EXPECT_TRUE(ends(locking));
}

// The representatives take their state lock on a "lock" event and release it
// on an "unlock" event that may arrive on another thread.
struct LockedRepresentative {
  const char* name;
  // make builds a fresh representative for each test. isLocked casts it back to its concrete class
  // without a check, so the two functions of one entry must name the same class.
  std::function<std::unique_ptr<Actor>()> make;
  std::function<bool(Actor&)> isLocked;
};

// GoogleTest prints a parameter through this operator when it lists or reports a test; without it
// the output would be the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LockedRepresentative& r) { return out << r.name; }

class RepresentativeLock : public testing::TestWithParam<LockedRepresentative> {};

// Every event runs on a thread of its own, so the lock must survive the end of the thread that
// took it and accept an unlock from another one.
TEST_P(RepresentativeLock, LockAndUnlockEventsOnDifferentThreads) {
  const std::unique_ptr<Actor> representative = GetParam().make();
  Actor& actor = *representative;
  auto isLocked = [&] { return GetParam().isLocked(actor); };
  // text is captured by value because the thread may still run after this lambda has returned; the
  // literals it points to live as long as the program.
  auto event = [&](const char* text) {
    return std::async(std::launch::async, [&actor, text] { return actor.handle_synch("", text); });
  };

  EXPECT_EQ("", event("lock").get());
  EXPECT_TRUE(isLocked());

  auto second = event("lock");
  // Comes after second, so that a failed assertion frees the waiting lock before the future's
  // destructor waits for it.
  const FreeOnExit free{[&] { actor.handle_synch("", "unlock"); }};
  EXPECT_EQ(std::future_status::timeout, second.wait_for(kStillWaiting));
  EXPECT_EQ("", event("unlock").get());
  ASSERT_EQ(std::future_status::ready, second.wait_for(kReleased));
  EXPECT_EQ("", second.get());
  EXPECT_TRUE(isLocked());

  // The first of these ends the hold that the second lock event obtained. The other meets a free
  // lock and must leave it free.
  event("unlock").get();
  event("unlock").get();
  EXPECT_FALSE(isLocked());
}

// The last argument turns each entry's name into part of the test's name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RepresentativeLock,
    testing::Values(LockedRepresentative{"RoleRepresentative",
                                         [] { return std::make_unique<RRFDM>(unique("UnitOwnerRole")); },
                                         [](Actor& a) { return static_cast<RRFDM&>(a).isLocked(); }},
                    LockedRepresentative{"CoordinatorRepresentative",
                                         [] { return std::make_unique<CRFDM>(); },
                                         [](Actor& a) { return static_cast<CRFDM&>(a).isLocked(); }}),
    [](const testing::TestParamInfo<LockedRepresentative>& info) { return std::string(info.param.name); });

// An update sent on its own, with no lock before it (as an operator's
// "tavrinctl call" sends one), is applied by every kind of representative.
struct BareUpdate {
  const char* name;
  std::function<std::unique_ptr<Actor>()> make;
  const char* update;
  // The one line the update must write on standard output. applied then reads the new value back
  // from the representative, so that both the message and the state are checked.
  const char* line;
  std::function<bool(Actor&)> applied;
};

std::ostream& operator<<(std::ostream& out, const BareUpdate& u) { return out << u.name; }

class UpdateWithoutLock : public testing::TestWithParam<BareUpdate> {};

TEST_P(UpdateWithoutLock, IsAppliedAndLeavesTheLockFree) {
  const BareUpdate& c = GetParam();
  const std::unique_ptr<Actor> representative = c.make();
  // Starts after the representative is built, so that whatever its construction prints is not
  // compared with the update's line.
  StdoutCapture output;
  EXPECT_EQ("", representative->handle_synch("", c.update));
  // Compares the whole output, so a second line, as from an update applied twice, fails as well.
  EXPECT_EQ(std::vector<std::string>{c.line}, output.lines());
  EXPECT_TRUE(c.applied(*representative));
  EXPECT_EQ("", representative->handle_synch("", "lock")) << "the lock was left held";
  representative->handle_synch("", "unlock");
}

// The entries with extra fields hold text with a space where a token could stand, such as "x y".
// That is no token, so the update counts as one without a token and is applied like the plain
// ones.
INSTANTIATE_TEST_SUITE_P(
    Samples, UpdateWithoutLock,
    testing::Values(
        BareUpdate{"CoordinatorRepresentative", [] { return std::make_unique<CRFDM>(); },
                   "update|resource|conflict", "Update state: resource Value: conflict",
                   [](Actor& a) { return static_cast<CRFDM&>(a).hasResourceConflict(); }},
        BareUpdate{"PrinterRepresentative", [] { return std::make_unique<HelloWorldPrinterRRFDM>(); },
                   "update|qosLevel|high", "QoSLevel set to high",
                   [](Actor& a) { return static_cast<HelloWorldPrinterRRFDM&>(a).getQosLevel(); }},
        BareUpdate{
            "SenderRepresentative", [] { return std::make_unique<HelloWorldSenderType1RRFDM>(); },
            "update|weather|sunny", "HelloWorldSenderType1RRFDM weather set to sunny",
            [](Actor& a) { return static_cast<HelloWorldSenderType1RRFDM&>(a).getWeather() == "sunny"; }},
        // A fourth field without a token's form is an extra field.
        BareUpdate{"CoordinatorRepresentativeWithAnExtraField", [] { return std::make_unique<CRFDM>(); },
                   "update|resource|conflict|not a token", "Update state: resource Value: conflict",
                   [](Actor& a) { return static_cast<CRFDM&>(a).hasResourceConflict(); }},
        BareUpdate{"PrinterRepresentativeWithExtraFields",
                   [] { return std::make_unique<HelloWorldPrinterRRFDM>(); }, "update|qosLevel|high|x y|z",
                   "QoSLevel set to high",
                   [](Actor& a) { return static_cast<HelloWorldPrinterRRFDM&>(a).getQosLevel(); }}),
    [](const testing::TestParamInfo<BareUpdate>& info) { return std::string(info.param.name); });

TEST(CoordinatorRepresentative, AskWaitsForTheCoordinatorsUnlock) {
  CRFDM cr;
  cr.handle_synch("", "lock");
  // Declared before the future, so the capture lasts until the asking thread has ended.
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

// Stands in for the printer role: each synchronous message it receives waits
// until the test opens the gate.
class GateActor : public Actor {
public:
  GateActor() { behavior = unit::noRole(); }

  // A "role" message goes to the base class, so it neither blocks nor counts as an arrival. Any
  // other message is counted first and then waits for the gate; the wait releases the mutex, which
  // is what lets open() get in.
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "role") return Actor::handle_synch(sender, message);
    std::unique_lock<std::mutex> guard(mutex);
    ++arrived;
    // The test waiting for an arrival and the messages waiting for the gate share one condition
    // variable with different conditions, so all of them are woken and each checks its own.
    changed.notify_all();
    changed.wait(guard, [this] { return isOpen; });
    return "";
  }
  // The count never goes down, so a message that came before this call is noticed too. Returns
  // false if none came within kReleased.
  bool waitForArrival() {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, kReleased, [this] { return arrived > 0; });
  }
  // The gate stays open from then on: messages that arrive later find isOpen set and pass without
  // waiting. Calling it twice does no harm, which the guard of the test below relies on.
  void open() {
    std::lock_guard<std::mutex> guard(mutex);
    isOpen = true;
    changed.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool isOpen = false;
};

// An ask that waits inside, for the printer role's answer, holds the lock
// shared: other asks are answered meanwhile; the coordinator's lock waits
// for it, and asks that come after that lock wait behind it.
TEST(CoordinatorRepresentative, AsksShareTheLockAndTheCoordinatorsLockWaitsForThem) {
  GateActor& printerRole = unit::adopt(std::make_unique<GateActor>(), "HelloWorldPrinterRole");
  CRFDM cr;
  StdoutCapture quiet;
  // The last field names the role under which the gate actor was registered, so this ask stops at
  // the gate. The other ask names OtherRole and does not reach it.
  const std::string senderSide = "ask|constraintType|R|op|parameters|R|HelloWorldPrinterRole";
  const std::string otherAsk = "ask|constraintType|R|op|parameters|R|OtherRole";
  // Declared empty ahead of the guard, so that the guard opens the gate before any of these
  // futures waits for its thread.
  std::future<std::string> slow, quick, locking, behind;
  // Opening the gate ends the slow ask. The unlock works whether the coordinator's lock has come
  // in or still waits: it frees the first and makes the second be refused, and in both cases the
  // ask behind can go on.
  const FreeOnExit free{[&] {
    printerRole.open();
    cr.handle_synch("", "unlock|coordinator.1");
  }};
  slow = onAnotherThread([&] { return cr.handle_synch("", senderSide); });
  // From here on the slow ask is known to be inside and to hold the lock shared; without this the
  // quick ask might run alone and prove nothing.
  ASSERT_TRUE(printerRole.waitForArrival());

  quick = onAnotherThread([&] { return cr.handle_synch("", otherAsk); });
  ASSERT_TRUE(ends(quick)) << "an ask waited for another ask";
  EXPECT_EQ("", quick.get());

  locking = onAnotherThread([&] { return cr.handle_synch("", "lock|coordinator.1"); });
  EXPECT_TRUE(waits(locking)) << "the coordinator's lock came in during an ask";
  // The same ask as the quick one, which was answered a moment ago. The only change is the lock
  // now waiting, so that is what holds it back.
  behind = onAnotherThread([&] { return cr.handle_synch("", otherAsk); });
  EXPECT_TRUE(waits(behind)) << "an ask went ahead of the coordinator's waiting lock";

  // One step sets off the chain: the slow ask ends and drops its hold, the coordinator's lock
  // comes in, and the ask behind it goes on waiting until the unlock.
  printerRole.open();
  ASSERT_TRUE(ends(slow));
  ASSERT_TRUE(ends(locking));
  EXPECT_EQ("", locking.get());
  EXPECT_TRUE(waits(behind)) << "an ask came in during the coordinator's update";
  // Carries the token of the lock that is held; an update under a different token would be
  // refused.
  EXPECT_EQ("", cr.handle_synch("", "update|resource|conflict|coordinator.1"));
  EXPECT_EQ("", cr.handle_synch("", "unlock|coordinator.1"));
  ASSERT_TRUE(ends(behind));
  EXPECT_EQ("", behind.get());
  EXPECT_FALSE(cr.isLocked());
}

// ------------------------------------------------------- owners and leases

// A clock that moves only when the test says so.
class FakeClock {
public:
  StateLock::Clock::time_point now() const { return start + std::chrono::milliseconds(elapsed.load()); }
  // Wakes nobody: a thread that waits in the lock has to look at the clock again by itself to
  // notice that a lease has run out.
  void advance(std::chrono::milliseconds by) { elapsed += by.count(); }
  // The returned function keeps a pointer to this clock, so the clock must outlive the lock that
  // uses it.
  StateLock::Now source() {
    return [this] { return now(); };
  }

private:
  const StateLock::Clock::time_point start = StateLock::Clock::now();
  // Atomic because threads blocked in the lock read the time while the test moves it.
  std::atomic<long long> elapsed{0};
};

// A representative's lock with a lease of one second on a fake clock; what
// it writes on standard error is kept.
class LeasedLock : public testing::Test {
protected:
  LeasedLock() {
    lock.setLease(1000ms);
    lock.setHolderName("uan:CRFDM:unit:1");
    testing::internal::CaptureStderr();
  }
  // GoogleTest allows one capture of standard error at a time, so one that the test did not read
  // must be ended here, or the next fixture could not start its own.
  ~LeasedLock() override {
    if (!errorsRead) testing::internal::GetCapturedStderr();
  }
  // Ends the capture; call it once.
  std::string errors() {
    errorsRead = true;
    return testing::internal::GetCapturedStderr();
  }

  // Must stay ahead of lock: members are built in this order and destroyed in reverse, so the
  // clock exists for as long as the lock can ask it for the time.
  FakeClock clock;
  StateLock lock{clock.source()};
  bool errorsRead = false;
};

TEST_F(LeasedLock, OnlyTheHoldersTokenAdmitsUpdatesAndUnlocks) {
  ASSERT_TRUE(lock.lockFor("owner.1"));
  EXPECT_TRUE(lock.admitsUpdate("owner.1"));
  EXPECT_FALSE(lock.admitsUpdate("owner.2"));
  EXPECT_FALSE(lock.admitsUpdate("")) << "an update without a token is not the holder's";

  // Unlocks under another token, or none, are ignored without a report. The three lines counted
  // below come from the updates alone: owner.2's, the one without a token, and owner.1's after its
  // unlock.
  lock.unlockFor("owner.2");
  lock.unlockFor("");
  EXPECT_TRUE(lock.isHeld()) << "a stray unlock freed a running propagation";
  lock.unlockFor("owner.1");
  EXPECT_FALSE(lock.isHeld());
  EXPECT_FALSE(lock.admitsUpdate("owner.1")) << "an update after the unlock";
  const std::string reports = errors();
  EXPECT_EQ(3, std::count(reports.begin(), reports.end(), '\n')) << reports;  // one per refused update
}

// An unlock whose lock has not been seen is remembered, so that a lock overtaken by its own unlock
// does not take hold with nobody left to release it.
TEST_F(LeasedLock, ALockArrivingAfterItsUnlockIsRefused) {
  lock.unlockFor("owner.7");  // the owner gave up before its lock arrived
  EXPECT_FALSE(lock.lockFor("owner.7"));
  EXPECT_FALSE(lock.isHeld());
  EXPECT_TRUE(lock.lockFor("owner.8")) << "a later propagation is not refused";
  EXPECT_NE(std::string::npos,
            errors().find("uan:CRFDM:unit:1 refuses a lock whose propagation was given up."));
}

TEST_F(LeasedLock, AWaitingLockIsRefusedWhenItsOwnerGivesUp) {
  ASSERT_TRUE(lock.lockFor("first.1"));
  auto waiting = std::async(std::launch::async, [&] { return lock.lockFor("second.1"); });
  EXPECT_EQ(std::future_status::timeout, waiting.wait_for(kStillWaiting));
  // Names the waiting lock, not the holder. It must end that wait with a refusal and leave first.1
  // in place.
  lock.unlockFor("second.1");
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(kReleased));
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(lock.admitsUpdate("first.1")) << "the holder lost the lock";
}

// Traced on the fake clock: locked at 0, renewed by the update at 900, still held at 1800 because
// only 900 ms have passed since then, and free at 1901, which is 1001 ms after the update.
// Admitting an update thus has a side effect, and a refused one brings no lease back.
TEST_F(LeasedLock, TheLeaseRunsFromTheLastUpdateAndFreesTheLockWithAReport) {
  ASSERT_TRUE(lock.lockFor("gone.1"));
  clock.advance(900ms);
  EXPECT_TRUE(lock.admitsUpdate("gone.1"));  // renews the lease
  clock.advance(900ms);
  EXPECT_TRUE(lock.isHeld());
  clock.advance(101ms);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_FALSE(lock.admitsUpdate("gone.1")) << "an update after the lease ran out";
  EXPECT_FALSE(lock.lockFor("gone.1")) << "the expired propagation took the lock again";
  EXPECT_NE(std::string::npos,
            errors().find("uan:CRFDM:unit:1 lets go of a lock that saw no update or unlock for 1000 ms."));
}

// What the representative learns of propagations it missed, so that it can
// ask its owner for the state at once.
TEST_F(LeasedLock, ARefusedLockAndARunOutLeaseTellWhichPropagationWasMissed) {
  std::vector<std::string> missed;
  lock.setOnMissed([&](const std::string& token) { missed.push_back(token); });
  lock.unlockFor("given.1");
  EXPECT_FALSE(lock.lockFor("given.1"));
  ASSERT_TRUE(lock.lockFor("gone.1"));
  clock.advance(1001ms);
  EXPECT_FALSE(lock.isHeld());
  ASSERT_TRUE(lock.lockFor("done.1"));
  lock.unlockFor("done.1");
  EXPECT_EQ((std::vector<std::string>{"given.1", "gone.1"}), missed);
  errors();
}

// No unlock arrives, yet the ask gets in once the lease has run out. The owner's unlock then comes
// late and must not touch the lock, which by now belongs to the ask; the guard drops that hold at
// the end.
TEST_F(LeasedLock, AnAskWaitsAtMostForTheLease) {
  ASSERT_TRUE(lock.lockFor(""));  // a lone "lock" from a peer
  auto asking = std::async(std::launch::async, [&] { lock.lockShared(); });
  const FreeOnExit free{[&] { lock.unlockShared(); }};
  EXPECT_EQ(std::future_status::timeout, asking.wait_for(kStillWaiting));
  clock.advance(1001ms);
  EXPECT_EQ(std::future_status::ready, asking.wait_for(kReleased));
  EXPECT_TRUE(lock.isHeld());
  lock.unlockFor("");
  EXPECT_TRUE(lock.isHeld()) << "an owner's unlock freed the ask's hold";
}

// answerOwner gives an empty answer to an owner's event it has handled and nullopt to anything
// else, such as an ask, which the caller must then answer itself. Of the three owner events, only
// the update runs apply.
TEST_F(LeasedLock, AnOwnerWithoutTokensLocksUpdatesAndUnlocksAsBefore) {
  const Events::Event lockEvent = Events::read("lock");
  const Events::Event update = Events::read("update|resource|conflict");
  const Events::Event unlockEvent = Events::read("unlock");
  int applied = 0;
  const auto apply = [&] { ++applied; };
  EXPECT_EQ(std::optional<std::string>(""), lock.answerOwner(lockEvent, apply));
  EXPECT_EQ(std::optional<std::string>(""), lock.answerOwner(update, apply));
  EXPECT_EQ(std::optional<std::string>(""), lock.answerOwner(unlockEvent, apply));
  EXPECT_EQ(1, applied);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_EQ(std::nullopt, lock.answerOwner(Events::read("ask|x"), apply));
}

// The rules for what owners and peers send, as a table: the events in
// order, each with its answer ("refused" or ""), and the clock moved by
// `after` once each is answered.
struct Step {
  // The text as an owner would send it; it goes through Events::read before it reaches the lock.
  std::string event;
  std::string answer;
  std::chrono::milliseconds after{0};
};

struct Rule {
  const char* name;
  std::vector<Step> steps;
  int applied;         // updates applied
  bool heldAfter;      // whether the lock is held at the end
  const char* report;  // what standard error must hold ("" for nothing)
};

std::ostream& operator<<(std::ostream& out, const Rule& rule) { return out << rule.name; }

// The first seven characters cover the kinds a token may hold: small and capital letters, digits,
// hyphen, underscore and dot. The rest fills it up to exactly kTokenBytes, the longest length
// accepted.
const std::string kLongest = "a-Z_0.9" + std::string(Events::kTokenBytes - 7, '7');
// Digits only and one byte over the limit, so its length alone makes it malformed.
const std::string kTooLong(Events::kTokenBytes + 1, '7');
const char* const kRefusesUpdate =
    "uan:CRFDM:unit:1 refuses an update of a propagation that does not hold its lock.";
const char* const kRefusesLock = "uan:CRFDM:unit:1 refuses a lock whose propagation was given up.";

// An unlock that comes before its lock keeps that token out for one lease: after 1001 ms the lock
// is accepted. A token that was seen holding the lock stays closed longer, here still after 5000
// ms. A malformed token is refused on a lock or an unlock, but on an update it is just an extra
// field, so the update is judged as one without a token: applied while the lock is free, refused
// while owner.1 holds it. Keep the table below the strings it uses, as objects in one file are
// initialized in order of definition.
const Rule kRules[] = {
    {"AnUpdateWithoutTokenWhileFreeIsAppliedAtOnce", {{"update|resource|conflict", ""}}, 1, false, ""},
    {"AnUpdateWithoutTokenWhileAPropagationHoldsTheLockIsRefused",
     {{"lock|owner.1", ""}, {"update|resource|conflict", "refused"}},
     0,
     true,
     kRefusesUpdate},
    {"AnUpdateWithoutTokenIsTheUpdateOfALockWithoutToken",
     {{"lock", ""}, {"update|resource|conflict", ""}, {"unlock", ""}},
     1,
     false,
     ""},
    {"AnUpdateWithATokenThatHoldsNoLockIsRefused",
     {{"update|resource|conflict|owner.1", "refused"}},
     0,
     false,
     kRefusesUpdate},
    {"AnUpdateOfAClosedPropagationIsRefused",
     {{"lock|owner.1", ""}, {"unlock|owner.1", ""}, {"update|resource|conflict|owner.1", "refused"}},
     0,
     false,
     kRefusesUpdate},
    {"AnUnlockBeforeItsLockRefusesThatLock",
     {{"unlock|owner.1", ""}, {"lock|owner.1", "refused"}},
     0,
     false,
     kRefusesLock},
    {"AnUnlockBeforeItsLockKeepsItOutForOneLeaseOnly",
     {{"unlock|owner.1", "", 1001ms}, {"lock|owner.1", ""}, {"update|resource|conflict|owner.1", ""}},
     1,
     true,
     ""},
    {"ManyUnlocksBeforeTheirLocksKeepNoLaterLockOut",
     {{"unlock|owner.1", ""}, {"unlock|owner.2", ""}, {"unlock|owner.3", "", 1001ms}, {"lock|owner.2", ""}},
     0,
     true,
     ""},
    {"APropagationSeenLockedStaysClosedAfterTheLease",
     {{"lock|owner.1", ""}, {"unlock|owner.1", "", 5000ms}, {"lock|owner.1", "refused"}},
     0,
     false,
     kRefusesLock},
    {"AnExpiredPropagationStaysClosed",
     {{"lock|owner.1", "", 1001ms},
      {"lock|owner.1", "refused"},
      {"update|resource|conflict|owner.1", "refused"}},
     0,
     false,
     kRefusesLock},
    {"ATokenOfTheLongestFormIsOne",
     {{"lock|" + kLongest, ""}, {"update|resource|conflict|" + kLongest, ""}, {"unlock|" + kLongest, ""}},
     1,
     false,
     ""},
    {"ALockWithAMalformedTokenIsRefused",
     {{"lock|not a token", "refused"}},
     0,
     false,
     "uan:CRFDM:unit:1 refuses a malformed token \"not a token\"."},
    {"AnUnlockWithAMalformedTokenIsRefusedAndFreesNothing",
     {{"lock|owner.1", ""}, {"unlock|" + kTooLong, "refused"}, {"update|resource|conflict|owner.1", ""}},
     1,
     true,
     "refuses a malformed token"},
    // An update's fourth field is its token only when it has a token's
    // form; any other is an extra field, ignored, and the update is one
    // without a token.
    {"AnUpdateWithANonTokenFourthFieldIsAppliedWithoutToken",
     {{"update|resource|clear|not a token", ""},
      {"update|resource|conflict|" + kTooLong, ""},
      {"update|resource|clear|x:y", ""}},
     3,
     false,
     ""},
    {"ANonTokenFourthFieldUnderAPropagationsLockIsRefused",
     {{"lock|owner.1", ""},
      {"update|resource|clear|not a token", "refused"},
      {"update|resource|conflict|owner.1", ""},
      {"unlock|owner.1", ""}},
     1,
     false,
     kRefusesUpdate},
    {"AFourthFieldOfATokensFormIsItsToken",
     {{"update|resource|clear|x", "refused"}},
     0,
     false,
     kRefusesUpdate},
};

// LeasedLock already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StateLockRules : public LeasedLock, public testing::WithParamInterface<Rule> {};

// Each rule runs on a new fixture, so tokens closed by one rule cannot affect another, although
// most of them use owner.1.
TEST_P(StateLockRules, Hold) {
  const Rule& rule = GetParam();
  int applied = 0;
  for (const Step& step : rule.steps) {
    // Even an update without a token on a free lock must be applied under a hold, taken just for
    // that update. Calling isHeld here also requires that the lock can be queried while apply
    // runs.
    EXPECT_EQ(std::optional<std::string>(step.answer), lock.answerOwner(Events::read(step.event), [&] {
      EXPECT_TRUE(lock.isHeld()) << "applied outside the lock: " << step.event;
      ++applied;
    })) << step.event;
    // The clock moves after the answer, so a delay on one step is what the next step, or the final
    // check of the hold, gets to see.
    clock.advance(step.after);
  }
  EXPECT_EQ(rule.applied, applied);
  EXPECT_EQ(rule.heldAfter, lock.isHeld());
  const std::string reports = errors();
  // An empty report demands silence on standard error, while any other is searched for as a part
  // of it, so further reports beside it do not fail the rule.
  if (*rule.report == '\0') {
    EXPECT_EQ("", reports);
  } else {
    EXPECT_NE(std::string::npos, reports.find(rule.report)) << reports;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StateLockRules, testing::ValuesIn(kRules),
                         [](const testing::TestParamInfo<Rule>& info) {
                           return std::string(info.param.name);
                         });

// An update without a token takes the lock for itself before it applies anything, so it waits for
// a running ask like any owner, and it lets go again once applied.
TEST_F(LeasedLock, AnUpdateWithoutTokenWaitsForAnAskAndIsAppliedWhole) {
  lock.lockShared();
  const FreeOnExit free{[&] { lock.unlockShared(); }};
  std::atomic<int> applied{0};
  auto updating = std::async(std::launch::async, [&] {
    return lock.answerOwner(Events::read("update|resource|conflict"), [&] { ++applied; });
  });
  EXPECT_EQ(std::future_status::timeout, updating.wait_for(kStillWaiting));
  EXPECT_EQ(0, applied.load()) << "applied while an ask held the lock";
  lock.unlockShared();
  ASSERT_EQ(std::future_status::ready, updating.wait_for(kReleased));
  EXPECT_EQ(std::optional<std::string>(""), updating.get());
  EXPECT_EQ(1, applied.load());
  EXPECT_FALSE(lock.isHeld());
}

// Stops an update in the middle: applying tells the test that apply has begun, and finish lets it
// return. The ask sent between the two must stay out until the update is complete.
TEST_F(LeasedLock, AnAskArrivingDuringAnUpdateWithoutTokenWaitsForItsEnd) {
  std::promise<void> applying;
  std::promise<void> finish;
  // Shared, because both the apply callback and the guard look at it, and reading it does not use
  // it up.
  std::shared_future<void> finished = finish.get_future().share();
  auto updating = std::async(std::launch::async, [&] {
    return lock.answerOwner(Events::read("update|resource|conflict"), [&] {
      applying.set_value();
      finished.wait();
    });
  });
  std::future<void> asking;
  const FreeOnExit free{[&] {
    // Setting a promise twice throws, and an exception leaving the guard's destructor would end
    // the program, so the guard first polls whether the test has already set it.
    if (finished.wait_for(0s) != std::future_status::ready) finish.set_value();
    settle(updating);
    // The ask has not been started if the assertion below fails, and then there is no hold to
    // drop.
    if (asking.valid()) {
      asking.wait();
      lock.unlockShared();
    }
  }};
  ASSERT_EQ(std::future_status::ready, applying.get_future().wait_for(kReleased));
  asking = std::async(std::launch::async, [&] { lock.lockShared(); });
  EXPECT_TRUE(waits(asking)) << "an ask came in while an update was half done";
  finish.set_value();
  ASSERT_TRUE(ends(updating));
  EXPECT_EQ(std::optional<std::string>(""), updating.get());
  EXPECT_TRUE(ends(asking));
}

// A repeated lock under the token that already holds is answered with true at once. If it queued
// like any other owner, it would wait for an unlock that its own propagation has yet to send.
TEST_F(LeasedLock, TheSamePropagationsLockTwiceDoesNotWaitForItself) {
  ASSERT_TRUE(lock.lockFor("owner.3"));
  auto again = std::async(std::launch::async, [&] { return lock.lockFor("owner.3"); });
  ASSERT_EQ(std::future_status::ready, again.wait_for(kReleased));
  EXPECT_TRUE(again.get());
}

}  // namespace

// What the platform's status shows of a representative's lock.
TEST_F(LeasedLock, TheStandingShowsTheHolderTheLeaseLeftAndTheValuesApplied) {
  EXPECT_EQ(StateLock::Holder::None, lock.standing().holder);
  ASSERT_EQ("", lock.answerOwner(Events::read("lock|owner.1"), [] {}));
  clock.advance(300ms);
  // 300 ms of the 1000 ms lease are gone, which leaves 700. The update that follows sets it back
  // to the full 1000.
  StateLock::Standing held = lock.standing();
  EXPECT_EQ(StateLock::Holder::Owner, held.holder);
  EXPECT_EQ("owner.1", held.token);
  EXPECT_EQ(700ms, held.leaseLeft);
  ASSERT_EQ("", lock.answerOwner(Events::read("update|resource|conflict|owner.1"), [] {}));
  EXPECT_EQ(1000ms, lock.standing().leaseLeft) << "an update renews the lease";
  ASSERT_EQ("", lock.answerOwner(Events::read("unlock|owner.1"), [] {}));
  const StateLock::Standing freed = lock.standing();
  EXPECT_EQ(StateLock::Holder::None, freed.holder);
  EXPECT_EQ(0ms, freed.leaseLeft);
  // The apply function passed in does nothing, so this value was recorded by the lock itself from
  // the event's fields, and it outlasts the unlock.
  EXPECT_EQ((std::map<std::string, std::string>{{"resource", "conflict"}}), freed.values);
  // A refused update leaves the values as they were.
  EXPECT_EQ(Events::kRefused, lock.answerOwner(Events::read("update|resource|clear|owner.1"), [] {}));
  EXPECT_EQ("conflict", lock.standing().values.at("resource"));
}
