#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ActorCache.h"
#include "ActorName.h"
#include "Coordinator.h"
#include "Events.h"
#include "Messenger_i.h"
#include "RecordingActor.h"
#include "Registrations.h"
#include "Servants.h"

using namespace tavrin;

// Peers that would hold an owner hostage: representatives that never answer
// a propagation's calls, and a stream of notices that one missed a
// propagation. Neither may stall the owner's propagations, registrations or
// status, nor make it call anyone more often than its retry period allows.

namespace {

using namespace std::chrono_literals;
using unit::adopt;
using unit::EventLog;
using unit::Received;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;

// Lets stalled representatives answer, at the latest after kLongest.
class Release {
public:
  static constexpr auto kLongest = 8s;
  void wait() {
    std::unique_lock<std::mutex> guard(mutex);
    released.wait_for(guard, kLongest, [this] { return open; });
  }
  void now() {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      open = true;
    }
    released.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
};

// Takes every "lock" (it is recorded) and answers it only once released, as
// a reference to a socket that accepts and reads nothing would.
class StalledRepresentative : public RecordingActor {
public:
  StalledRepresentative(std::shared_ptr<EventLog> log, Release& release)
      : RecordingActor(std::move(log)), release(release) {}
  std::string handle_synch(std::string sender, std::string message) override {
    const bool locking = Events::read(message).is(Events::kLock);
    std::string answer = RecordingActor::handle_synch(std::move(sender), std::move(message));
    if (locking && stalls) release.wait();
    return answer;
  }
  std::atomic<bool> stalls{true};

private:
  Release& release;
};

// A representative of another platform, reached through its reference.
template <typename T>
T& remote(std::unique_ptr<T> made, const std::string& name) {
  T& representative = unit::keep(std::move(made));
  representative.setName(ActorName{name, "UnitRR", 1});
  ActorCache::Instance()->put(name, unit::activate(new Messenger_i(&representative)));
  return representative;
}

int lockCount(const std::vector<Received>& entries, const std::string& to) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const Received& entry) {
    return entry.receiver == to && entry.synchronous && unit::withoutToken(entry.message) == "lock";
  }));
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// How many representatives never answer.
class SilentRepresentatives : public testing::TestWithParam<int> {};

// However many never answer, a propagation costs one call timeout, the
// honest representative behind them all gets the whole of it, and the next
// propagation leaves the silent ones to the repairs.
TEST_P(SilentRepresentatives, CostAPropagationOneCallTimeoutOnce) {
  constexpr auto kTimeout = 500ms;
  constexpr auto kSlack = 1500ms;
  const int silentCount = GetParam();
  const auto log = std::make_shared<EventLog>();
  RecordingActor& owner = unit::recorderAt(unique("UnitOwner"), log);
  std::mutex& updateMutex = *new std::mutex;
  Registrations& registrations = *new Registrations(owner, updateMutex, "RR's");
  registrations.setCallTimeout(kTimeout);
  Release& release = *new Release;
  Strings silent;
  for (int i = 0; i < silentCount; ++i) {
    silent.push_back(unique("uan:UnitRR:blackhole" + std::to_string(i)) + ":1");
    remote(std::make_unique<StalledRepresentative>(log, release), silent.back());
  }
  const std::string honest = unique("uan:UnitRR:honest") + ":1";
  remote(std::make_unique<RecordingActor>(log), honest);
  const auto propagate = [&](const std::string& value) {
    StdoutCapture quiet;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    {
      const std::lock_guard<std::mutex> guard(updateMutex);
      registrations.propagate("resource", value, Registrations::OwnUpdate::OnceAfterTheLocks, [] {});
    }
    const std::chrono::milliseconds took = since(start);
    testing::internal::GetCapturedStderr();
    return took;
  };
  {
    const std::lock_guard<std::mutex> guard(updateMutex);
    for (const std::string& name : silent) ASSERT_TRUE(registrations.add(name));
    ASSERT_TRUE(registrations.add(honest));
  }

  const std::chrono::milliseconds first = propagate("conflict");
  EXPECT_LT(first, kTimeout + kSlack) << silentCount << " silent representatives";
  EXPECT_EQ((Strings{"lock", "update|resource|conflict", "unlock"}),
            unit::withoutTokens(log->messagesTo(honest)));

  log->clear();
  const std::chrono::milliseconds second = propagate("free");
  EXPECT_LT(second, kTimeout + kSlack);
  EXPECT_EQ((Strings{"lock", "update|resource|free", "unlock"}),
            unit::withoutTokens(log->messagesTo(honest)));
  for (const std::string& name : silent)
    EXPECT_EQ(0, lockCount(log->entries(), name)) << name << " was locked again";
  const Registrations::Standing standing = [&] {
    const std::lock_guard<std::mutex> guard(updateMutex);
    return registrations.standing();
  }();
  EXPECT_EQ(static_cast<std::size_t>(silentCount), standing.owed.size());
  release.now();
}

INSTANTIATE_TEST_SUITE_P(Counts, SilentRepresentatives, testing::Values(1, 48, 100));

// A representative whose locks hang until released, once told to.
class HostageRepresentative : public RecordingActor {
public:
  HostageRepresentative(std::shared_ptr<EventLog> log, Release& release)
      : RecordingActor(std::move(log)), release(release) {}
  std::string handle_synch(std::string sender, std::string message) override {
    const bool locking = Events::read(message).is(Events::kLock);
    std::string answer = RecordingActor::handle_synch(std::move(sender), std::move(message));
    if (locking && hangs) release.wait();
    return answer;
  }
  std::atomic<bool> hangs{false};

private:
  Release& release;
};

// A thousand notices that a representative missed a propagation, while the
// repair they ask for hangs in that representative's lock: the owner answers
// a registration and a status read all the while, the hostage is locked at
// most once per retry period and is sent only the value it is owed, and a
// representative that is up to date is sent nothing for its notices.
TEST(MissedNotices, LeaveTheOwnerResponsiveAndAreDeliveredOncePerRetryPeriod) {
  constexpr auto kRetryPeriod = 1000ms;  // the configuration's default
  constexpr auto kAnswersWithin = 1000ms;
  const auto log = std::make_shared<EventLog>();
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  Release& release = *new Release;
  auto& hostage =
      adopt(std::make_unique<HostageRepresentative>(log, release), unique("uan:UnitCR:hostage:1"));
  RecordingActor& upToDate = unit::recorderAt(unique("uan:UnitCR:uptodate:1"), log);
  RecordingActor& late = unit::recorderAt(unique("uan:UnitCR:late:1"), log);
  {
    StdoutCapture quiet;
    coordinator.handle_synch("", Events::registerName(hostage.uan()));
    coordinator.handle_synch("", Events::registerName(upToDate.uan()));
    coordinator.handle_synch("", "update|weather|good");
    // The hostage refuses this one, and is owed it alone.
    hostage.answerWith(Events::kRefused);
    coordinator.handle_synch("", "update|resource|conflict");
    hostage.answerWith("");
  }
  hostage.hangs = true;
  log->clear();

  const auto start = std::chrono::steady_clock::now();
  // Set when the owner proved hostage, so the test ends in bounded time.
  std::atomic<bool> hostageTaken{false};
  std::thread notices([&] {
    for (int i = 0; i < 1000 && !hostageTaken; ++i) {
      coordinator.handle_synch("", Events::missed(hostage.uan(), ""));
      coordinator.handle_synch("", Events::missed(upToDate.uan(), ""));
    }
  });
  // Wait until the hostage holds a repair's lock, so what follows runs while
  // it does.
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) { return lockCount(entries, hostage.uan()) > 0; }, 5s));
  std::string registration;
  bool statusRead = false;
  std::chrono::milliseconds answeredIn{0};
  {
    StdoutCapture quiet;
    const auto asked = std::chrono::steady_clock::now();
    registration = coordinator.handle_synch("", Events::registerName(late.uan()));
    statusRead = coordinator.standing(kAnswersWithin).has_value();
    answeredIn = since(asked);
  }
  hostageTaken = answeredIn >= kAnswersWithin;
  EXPECT_FALSE(registration.empty());
  EXPECT_TRUE(statusRead);
  EXPECT_FALSE(hostageTaken) << "the owner waited " << answeredIn.count() << " ms for its hostage";
  notices.join();
  const std::chrono::milliseconds noticesTook = since(start);
  EXPECT_LE(lockCount(log->entries(), hostage.uan()), 1 + static_cast<int>(noticesTook / kRetryPeriod));

  hostage.hangs = false;
  release.now();
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) {
        return std::any_of(entries.begin(), entries.end(), [&](const Received& entry) {
          return entry.receiver == hostage.uan() && entry.synchronous &&
                 unit::withoutToken(entry.message) == "unlock";
        });
      },
      10s));
  Strings toHostage;
  for (const Received& entry : log->entries())
    if (entry.receiver == hostage.uan() && entry.synchronous)
      toHostage.push_back(unit::withoutToken(entry.message));
  EXPECT_EQ((Strings{"lock", "update|resource|conflict", "unlock"}), toHostage);
  EXPECT_TRUE(log->messagesTo(upToDate.uan()).empty()) << "one owed nothing was sent something";
}

}  // namespace
