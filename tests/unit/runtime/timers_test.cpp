/*
 * Checks that timers fire on time, in order and within their limits. Most tests run on the
 * fixture's clock, which stands still until advance() moves it and then has fireDue() deliver, on
 * the test's own thread, into a list. One test uses the real clock and the delivering thread
 * instead, so its list is guarded by a mutex. The last two go through an actor's own timer
 * methods. All of them share the one Timers instance, so each must install its clock before
 * setting timers and put the platform's back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Actor.h"
#include "RecordingActor.h"
#include "Timers.h"

using namespace tavrin;
using std::chrono::milliseconds;

namespace {

using Delivered = std::vector<std::pair<std::string, std::string>>;

// The platform's timers on a clock the test moves on, delivering into a
// list; every test starts afresh, and leaves the platform's own clock.
class TimersTest : public testing::Test {
protected:
  void SetUp() override {
    // Installing a clock also drops whatever is pending, so timers left by an earlier test cannot
    // fire into this one.
    timers.useClock([this] { return now; },
                    [this](const std::string& actor, const std::string& message) {
                      delivered.emplace_back(actor, message);
                      // The message is recorded before the hook runs, so a hook that throws still
                      // leaves its delivery in the list. The test for emptiness is needed because
                      // calling an empty std::function throws.
                      if (onDelivery) onDelivery(actor, message);
                    });
  }
  // Both callbacks capture this fixture, while the Timers instance outlives it, so they must be
  // replaced before the fixture is destroyed.
  void TearDown() override { timers.useClock(nullptr, nullptr); }

  // Moves the clock on and delivers what is due; how many fired.
  int advance(milliseconds by) {
    // The time moves first because fireDue() reads it through the installed callback; in the other
    // order each call would deliver against the previous time.
    now += by;
    return timers.fireDue();
  }

  Timers& timers = Timers::instance();
  Timers::Clock::time_point now{std::chrono::hours(1)};
  Delivered delivered;
  std::function<void(const std::string&, const std::string&)> onDelivery;
};

TEST_F(TimersTest, AOneShotTimerFiresOnceAtItsDueTimeAndNotBefore) {
  // An id of zero marks a refusal, so a timer that was really set has to give another value.
  const Timers::Id id = timers.after("a", milliseconds(100), "tock");
  EXPECT_NE(0u, id);
  EXPECT_EQ(1u, timers.pending());
  // 99 ms is one short of the due time and 1 ms more reaches it exactly, so a timer is due when
  // the clock equals its due time, not only when it has passed it.
  EXPECT_EQ(0, advance(milliseconds(99)));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(1, advance(milliseconds(1)));
  EXPECT_EQ((Delivered{{"a", "tock"}}), delivered);
  EXPECT_EQ(0u, timers.pending());
  EXPECT_EQ(0, advance(milliseconds(1000)));
  EXPECT_EQ(1u, delivered.size());
}

TEST_F(TimersTest, ARepeatingTimerFiresOnEachPeriodFromItsDueTimes) {
  // Due times are multiples of 100 ms counted from the moment of setting. The notes at the line
  // ends give the clock's total since then.
  timers.every("a", milliseconds(100), "beat");
  EXPECT_EQ(0, advance(milliseconds(99)));
  EXPECT_EQ(1, advance(milliseconds(1)));  // 100
  // A late round does not move the next due time: 200, then 300.
  EXPECT_EQ(1, advance(milliseconds(150)));  // 250
  // The round at 250 delivered the beat due at 200. Had the next one been counted from that round
  // it would be due at 350, and nothing would fire here at 300.
  EXPECT_EQ(1, advance(milliseconds(50)));   // 300
  // A round that missed periods fires once for each: 400, 500, 600.
  EXPECT_EQ(3, advance(milliseconds(350)));  // 650
  EXPECT_EQ(0, advance(milliseconds(49)));   // 699
  EXPECT_EQ(1, advance(milliseconds(1)));    // 700
  // One delivery for each of 100, 200, 300, 400, 500, 600 and 700. The timer itself still counts
  // as pending, since firing does not use up a repeating timer.
  EXPECT_EQ(7u, delivered.size());
  EXPECT_EQ(1u, timers.pending());
}

TEST_F(TimersTest, CancelStopsATimerAndIsFalseTheSecondTime) {
  const Timers::Id repeating = timers.every("a", milliseconds(10), "beat");
  const Timers::Id once = timers.after("a", milliseconds(10), "tock");
  // Neither timer is due at 5 ms, so the cancel below meets a repeating timer that has not fired
  // yet.
  EXPECT_EQ(0, advance(milliseconds(5)));
  EXPECT_TRUE(timers.cancel(repeating));
  EXPECT_FALSE(timers.cancel(repeating));
  // The clock goes to 105 ms, past ten due times of the cancelled timer, yet the one-shot timer
  // alone is counted.
  EXPECT_EQ(1, advance(milliseconds(100)));
  EXPECT_EQ((Delivered{{"a", "tock"}}), delivered);
  // A one-shot timer that fired, and one never set, are not pending.
  EXPECT_FALSE(timers.cancel(once));
  EXPECT_FALSE(timers.cancel(987654321));
  EXPECT_EQ(0u, timers.pending());
}

TEST_F(TimersTest, DueTimersFireInTheOrderTheyAreDueThenInTheOrderSet) {
  timers.after("a", milliseconds(300), "third");
  timers.after("b", milliseconds(100), "first");
  timers.every("c", milliseconds(250), "every 250");
  timers.after("a", milliseconds(100), "first, set later");
  timers.after("b", milliseconds(200), "second");
  // One late round covers everything: two timers due at 100 in the order they were set, then 200,
  // 250, 300, and 500 for the second beat of the repeating timer. That beat is placed by its own
  // due time and not beside the first, which makes six.
  EXPECT_EQ(6, advance(milliseconds(500)));
  EXPECT_EQ((Delivered{{"b", "first"},
                       {"a", "first, set later"},
                       {"b", "second"},
                       {"c", "every 250"},
                       {"a", "third"},
                       {"c", "every 250"}}),
            delivered);
}

TEST_F(TimersTest, CancelAllEndsEveryTimerOfOneActor) {
  timers.after("leaving", milliseconds(10), "x");
  timers.every("leaving", milliseconds(10), "y");
  timers.after("staying", milliseconds(10), "z");
  // Timers are matched by actor name, and both kinds go. A name without timers, as in the next
  // call, is accepted and changes nothing.
  timers.cancelAll("leaving");
  timers.cancelAll("never had one");
  EXPECT_EQ(1u, timers.pending());
  EXPECT_EQ(1, advance(milliseconds(10)));
  EXPECT_EQ((Delivered{{"staying", "z"}}), delivered);
}

TEST_F(TimersTest, TheEndCancelsEveryTimerAndRefusesLaterOnes) {
  timers.after("a", milliseconds(10), "x");
  timers.every("b", milliseconds(10), "y");
  // After this, setting a timer gives zero until useClock() starts the timers afresh, as the next
  // test's SetUp does.
  timers.end();
  EXPECT_EQ(0u, timers.pending());
  EXPECT_EQ(0u, timers.after("a", milliseconds(10), "late"));
  EXPECT_EQ(0u, timers.every("a", milliseconds(10), "late"));
  EXPECT_EQ(0, advance(milliseconds(100)));
  EXPECT_TRUE(delivered.empty());
}

TEST_F(TimersTest, ADelayBelowZeroAndAPeriodOfZeroAreRefused) {
  // GoogleTest allows one stderr capture at a time, so each capture has to be collected before
  // another begins.
  testing::internal::CaptureStderr();
  EXPECT_EQ(0u, timers.after("a", milliseconds(-1), "x"));
  EXPECT_EQ(0u, timers.every("a", milliseconds(0), "x"));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, errors.find("a sets a timer -1 ms from now, in the past; it is refused.\n"));
  EXPECT_NE(std::string::npos, errors.find("a sets a repeating timer of period 0 ms; it is refused"));
  // A delay of zero is due at once.
  EXPECT_NE(0u, timers.after("a", milliseconds(0), "now"));
  // The clock has not moved since the timer was set; calling fireDue() directly shows that a due
  // time equal to now is enough.
  EXPECT_EQ(1, timers.fireDue());
}

TEST_F(TimersTest, AnActorHasAtMostTheBoundPendingAndIsToldOnceUntilThereIsRoom) {
  std::vector<Timers::Id> ids;
  // Fills the actor's allowance exactly. The clock stands still in this test, so none of these
  // fires and makes room.
  for (std::size_t i = 0; i < Timers::kMostPendingPerActor; ++i)
    ids.push_back(timers.after("busy", milliseconds(1000), "t"));
  // A zero among the ids would mean that a timer was refused before the bound was reached.
  EXPECT_EQ(0, std::count(ids.begin(), ids.end(), 0u));
  testing::internal::CaptureStderr();
  EXPECT_EQ(0u, timers.after("busy", milliseconds(10), "one more"));
  EXPECT_EQ(0u, timers.every("busy", milliseconds(10), "and another"));
  // Another actor is not held back.
  EXPECT_NE(0u, timers.after("calm", milliseconds(10), "t"));
  std::string errors = testing::internal::GetCapturedStderr();
  // Comparing the whole text, not searching in it, shows that two refusals produced one report,
  // and that the other actor's timer produced none.
  EXPECT_EQ(
      "busy has 10000 timers pending, the most an actor may have: no more are set until one of them "
      "has fired or is cancelled.\n",
      errors);
  // Room again: one is set, and the next refusal says so again.
  EXPECT_TRUE(timers.cancel(ids.front()));
  testing::internal::CaptureStderr();
  // The cancelled timer left one place. This timer takes it, so the next is refused, and the
  // report appears again because there was room in between.
  EXPECT_NE(0u, timers.after("busy", milliseconds(10), "fits"));
  EXPECT_EQ(0u, timers.after("busy", milliseconds(10), "no room"));
  errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, errors.find("busy has 10000 timers pending"));
  // The busy actor is back at its bound, and the one more is the timer of the calm actor.
  EXPECT_EQ(Timers::kMostPendingPerActor + 1, timers.pending());
}

TEST_F(TimersTest, ADeliveryThatThrowsIsReportedAndTheOthersGoOn) {
  // One failure derives from std::exception and has a text to report; the other is a plain int,
  // which a handler for std::exception would not catch.
  onDelivery = [](const std::string&, const std::string& message) {
    if (message == "bad") throw std::runtime_error("no such order");
    if (message == "worse") throw 42;
  };
  timers.after("a", milliseconds(10), "before");
  timers.after("a", milliseconds(20), "bad");
  timers.every("b", milliseconds(30), "worse");
  timers.after("a", milliseconds(40), "after");
  testing::internal::CaptureStderr();
  // The two failed deliveries count as fired, and the timer due at 40 still gets its turn after
  // them.
  EXPECT_EQ(4, advance(milliseconds(40)));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ((Delivered{{"a", "before"}, {"a", "bad"}, {"b", "worse"}, {"a", "after"}}), delivered);
  EXPECT_NE(std::string::npos, errors.find("A timer of a could not deliver bad: no such order\n"));
  EXPECT_NE(std::string::npos,
            errors.find("A timer of b could not deliver worse: an exception of no known type\n"));
  // The repeating one that threw is still set.
  testing::internal::CaptureStderr();
  // The clock is now at 70 ms. The repeating timer was due again at 60 and is next due at 90, so
  // it fires once here.
  EXPECT_EQ(1, advance(milliseconds(30)));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("A timer of b could not deliver"));
}

TEST_F(TimersTest, ADeliveryMaySetAndCancelTimersAndOneItSetsWaitsForTheNextRound) {
  // Declared ahead of the callback, which captures it by reference, because the id is known only
  // once every() has returned.
  Timers::Id repeating = 0;
  int beats = 0;
  onDelivery = [&](const std::string& actor, const std::string& message) {
    if (message == "beat" && ++beats == 2) {
      // A repeating timer is still pending while its own message is delivered, so cancelling it
      // from there succeeds.
      EXPECT_TRUE(timers.cancel(repeating));
    }
    // Due at once, yet not in this round: the round ends.
    if (message == "again") timers.after(actor, milliseconds(0), "again");
  };
  repeating = timers.every("a", milliseconds(10), "beat");
  timers.after("b", milliseconds(10), "again");
  // Round one delivers a beat and "again". Round two delivers the second beat, which cancels its
  // timer, and the "again" set in round one. Round three has just the "again" from round two, and
  // the one that it sets is what remains pending.
  EXPECT_EQ(2, advance(milliseconds(10)));
  EXPECT_EQ(2, advance(milliseconds(10)));
  EXPECT_EQ(1, advance(milliseconds(10)));
  EXPECT_EQ(2, beats);
  EXPECT_EQ(1u, timers.pending());
}

TEST_F(TimersTest, StartingAfreshDropsThePendingTimers) {
  timers.after("a", milliseconds(10), "x");
  // The same clock is installed a second time, so the timers must vanish because of the call
  // itself and not because the time changed.
  timers.useClock([this] { return now; },
                  [this](const std::string& actor, const std::string& message) {
                    delivered.emplace_back(actor, message);
                  });
  EXPECT_EQ(0u, timers.pending());
  EXPECT_EQ(0, advance(milliseconds(10)));
}

// The platform's own clock: a thread, started by the first timer, delivers
// each when it is due, and stops at the end.
TEST(PlatformTimers, TheThreadDeliversWhatIsDueAndStopsAtTheEnd) {
  Timers& timers = Timers::instance();
  // The timer thread appends to the list while the test's thread reads it, so both hold this mutex
  // when they touch it.
  std::mutex mutex;
  std::condition_variable arrived;
  Delivered delivered;
  timers.useClock(nullptr, [&](const std::string& actor, const std::string& message) {
    const std::lock_guard<std::mutex> guard(mutex);
    delivered.emplace_back(actor, message);
    arrived.notify_all();
  });
  // Read before any timer is set, so no due time can lie less than its delay after it. The lower
  // bound on elapsed time below depends on this.
  const auto start = Timers::Clock::now();
  // The timer due later is set first, so the thread has to deliver by due time and not by order of
  // setting.
  timers.after("a", milliseconds(40), "second");
  timers.after("a", milliseconds(10), "first");
  const Timers::Id repeating = timers.every("b", milliseconds(5), "beat");
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate is tested before the first wait, so a message that came before the lock was
  // taken is not missed. Ten seconds merely limits how long a failure takes.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] {
    return std::count(delivered.begin(), delivered.end(),
                      std::make_pair(std::string("a"), std::string("second")));
  }));
  EXPECT_GE(Timers::Clock::now() - start, milliseconds(40));
  const auto firstAt =
      std::find(delivered.begin(), delivered.end(), std::make_pair(std::string("a"), std::string("first")));
  // Requires that "first" has something after it. If it were absent, std::find would give the end:
  // with ten entries that is 10 < 9, which fails too.
  EXPECT_LT(firstAt - delivered.begin(), delivered.end() - delivered.begin() - 1);
  // Eight beats fall due in 40 ms at a period of 5. Asking for three leaves room for a slow
  // machine.
  EXPECT_GE(
      std::count(delivered.begin(), delivered.end(), std::make_pair(std::string("b"), std::string("beat"))),
      3);
  // A delivery under way needs this mutex, so it must be free before the timers are cancelled and
  // ended.
  lock.unlock();
  EXPECT_TRUE(timers.cancel(repeating));
  timers.end();
  EXPECT_EQ(0u, timers.after("a", milliseconds(1), "late"));
  // The delivery callback refers to local variables of this test, so it has to be replaced before
  // they go out of scope.
  timers.useClock(nullptr, nullptr);
}

// An actor's timers, through the SDK, on the message manager's path.
class TimedActor : public unit::RecordingActor {
public:
  using Actor::after;
  using Actor::cancelTimer;
  using Actor::every;
  using RecordingActor::RecordingActor;
};

TEST_F(TimersTest, AnActorsTimerArrivesThroughHandleFromTheActorItself) {
  // The platform's delivery: the message manager's send.
  timers.useClock([this] { return now; }, nullptr);
  auto log = std::make_shared<unit::EventLog>();
  TimedActor& actor = unit::adopt(std::make_unique<TimedActor>(log), unit::unique("Timed"), false);
  const Actor::TimerId once = actor.after(milliseconds(50), "wake");
  const Actor::TimerId beat = actor.every(milliseconds(20), "beat");
  EXPECT_NE(0u, once);
  // Beats are due at 20 and 40 and the wake at 50, so three messages are delivered.
  EXPECT_EQ(3, advance(milliseconds(50)));
  // Each message names the actor as both receiver and sender, and the last field, false, shows
  // that it arrived asynchronously.
  EXPECT_EQ((std::vector<unit::Received>{{actor.uan(), actor.uan(), "beat", false},
                                         {actor.uan(), actor.uan(), "beat", false},
                                         {actor.uan(), actor.uan(), "wake", false}}),
            log->entries());
  EXPECT_FALSE(actor.cancelTimer(once));
  // Another actor cannot cancel it; the actor itself can.
  TimedActor& other = unit::adopt(std::make_unique<TimedActor>(log), unit::unique("Timed"), false);
  // The id is a valid one, so the refusal comes from who is asking. The next call, by the owner,
  // succeeds with the same id.
  EXPECT_FALSE(other.cancelTimer(beat));
  EXPECT_TRUE(actor.cancelTimer(beat));
  EXPECT_EQ(0, advance(milliseconds(100)));
}

TEST_F(TimersTest, AnActorThatIsDestroyedTakesItsTimersWithIt) {
  auto log = std::make_shared<unit::EventLog>();
  auto actor = std::make_unique<TimedActor>(log);
  // The actor is named directly and stays in this test's unique_ptr, so that the test decides when
  // it is destroyed.
  actor->setName({"uan:Gone:localhost:1", "Gone", 1});
  actor->after(milliseconds(10), "x");
  actor->every(milliseconds(10), "y");
  timers.after("uan:Other:localhost:1", milliseconds(10), "z");
  actor.reset();
  // Three timers were set, two by the actor that is gone. The third belongs to another name and
  // must survive.
  EXPECT_EQ(1u, timers.pending());
}

}  // namespace
