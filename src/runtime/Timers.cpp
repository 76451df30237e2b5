#include "Timers.h"

#include <exception>
#include <thread>

#include "MessageManager.h"
#include "Output.h"

namespace tavrin {

namespace {

// How long an end waits for the thread to leave: a delivery that hangs (a
// handler's call to a platform that does not answer) holds it no longer.
constexpr std::chrono::seconds kLongestEndWait{1};

// Whether this thread is the timers' own: an end called from one of its
// deliveries does not wait for itself.
thread_local bool onTimerThread = false;

// The platform's delivery: the message manager's one-way send from the actor
// to itself, as the actor's own send(uan(), message) would make it. So a
// timer's message goes through the normal path of a message the actor sends
// itself: when the actor plays a role, its representative checks it as
// sender (and as receiver), it is counted, ordered in the actor's lane and
// may be refused, a dead letter, like any other. sendUnconstrained would
// skip the sender's check, which is kept for the platform's own events.
void sendToItself(const std::string& actor, const std::string& message) {
  MessageManager::Instance()->send(actor, actor, message);
}

}  // namespace

Timers& Timers::instance() {
  // Never destroyed: the thread may be waiting in it as the process exits.
  static Timers* const timers = new Timers;
  return *timers;
}

void Timers::useClock(Now now, Deliver deliver) {
  std::unique_lock<std::mutex> lock(pMutex);
  dropAllLocked(lock);
  ended = false;
  injectedNow = std::move(now);
  injectedDeliver = std::move(deliver);
}

Timers::Id Timers::after(const std::string& actor, std::chrono::milliseconds delay, std::string message) {
  if (delay.count() < 0) {
    Output::error(actor + " sets a timer " + std::to_string(delay.count()) +
                  " ms from now, in the past; it is refused.");
    return 0;
  }
  return add(actor, delay, Clock::duration::zero(), std::move(message));
}

Timers::Id Timers::every(const std::string& actor, std::chrono::milliseconds period, std::string message) {
  if (period.count() <= 0) {
    Output::error(actor + " sets a repeating timer of period " + std::to_string(period.count()) +
                  " ms; it is refused: a period is at least 1 ms.");
    return 0;
  }
  return add(actor, period, period, std::move(message));
}

Timers::Id Timers::add(const std::string& actor, Clock::duration delay, Clock::duration period,
                       std::string message) {
  // This thread's lines go before those of the delivery, on the timers'
  // thread.
  Output::flush();
  Id id = 0;
  bool tellAtBound = false;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    if (ended) return 0;
    std::set<Id>& ofActor = byActor[actor];
    if (ofActor.size() >= kMostPendingPerActor) {
      tellAtBound = toldAtBound.insert(actor).second;
    } else {
      // The injected clock is a leaf: it does not call the timers.
      const Clock::time_point due = (injectedNow ? injectedNow() : Clock::now()) + delay;
      id = nextId++;
      timers.emplace(id, Timer{actor, std::move(message), period, due});
      queue.emplace(due, id);
      ofActor.insert(id);
      if (!injectedNow && !threadStarted) {
        threadStarted = true;
        ++runningThreads;
        std::thread(&Timers::run, this, generation).detach();
      }
    }
  }
  if (tellAtBound)
    Output::error(actor + " has " + std::to_string(kMostPendingPerActor) +
                  " timers pending, the most an actor may have: no more are set until one of them has "
                  "fired or is cancelled.");
  if (id != 0) pWake.notify_one();
  return id;
}

bool Timers::cancel(Id id) { return cancelIf(id, nullptr); }

bool Timers::cancelOf(const std::string& actor, Id id) { return cancelIf(id, &actor); }

bool Timers::cancelIf(Id id, const std::string* actor) {
  const std::lock_guard<std::mutex> guard(pMutex);
  const auto timer = timers.find(id);
  if (timer == timers.end() || (actor != nullptr && timer->second.actor != *actor)) return false;
  removeLocked(timer);
  return true;
}

void Timers::cancelAll(const std::string& actor) {
  const std::lock_guard<std::mutex> guard(pMutex);
  const auto ofActor = byActor.find(actor);
  if (ofActor == byActor.end()) return;
  const std::set<Id> ids = ofActor->second;
  for (const Id id : ids) removeLocked(timers.find(id));
}

void Timers::removeLocked(std::map<Id, Timer>::iterator timer) {
  const Timer& removed = timer->second;
  queue.erase({removed.due, timer->first});
  const auto ofActor = byActor.find(removed.actor);
  ofActor->second.erase(timer->first);
  if (ofActor->second.size() < kMostPendingPerActor) toldAtBound.erase(removed.actor);
  if (ofActor->second.empty()) byActor.erase(ofActor);
  timers.erase(timer);
}

bool Timers::takeDueLocked(Clock::time_point now, Id limit, std::uint64_t generationOfRound, Firing& firing) {
  if (generationOfRound != generation || queue.empty()) return false;
  const auto [due, id] = *queue.begin();
  // Ordered by due time, then id: the first one set during this round ends
  // it, as every one after it is later or newer.
  if (due > now || id >= limit) return false;
  const auto timer = timers.find(id);
  firing = Firing{timer->second.actor, timer->second.message};
  if (timer->second.period == Clock::duration::zero()) {
    removeLocked(timer);
  } else {
    // From its due time, not from now: a late round does not shift it.
    queue.erase(queue.begin());
    timer->second.due = due + timer->second.period;
    queue.emplace(timer->second.due, id);
  }
  return true;
}

int Timers::fireDue() {
  std::uint64_t current = 0;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    current = generation;
  }
  return fireRound(current);
}

int Timers::fireRound(std::uint64_t generationOfRound) {
  Clock::time_point now;
  Id limit = 0;
  Deliver deliver;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    now = injectedNow ? injectedNow() : Clock::now();
    limit = nextId;
    deliver = injectedDeliver ? injectedDeliver : Deliver(&sendToItself);
  }
  int fired = 0;
  for (;;) {
    Firing firing;
    {
      const std::lock_guard<std::mutex> guard(pMutex);
      if (!takeDueLocked(now, limit, generationOfRound, firing)) break;
    }
    deliverOne(deliver, firing);
    ++fired;
  }
  return fired;
}

void Timers::deliverOne(const Deliver& deliver, const Firing& firing) {
  // The delivery's lines leave together, as an upcall's do.
  const Output::Batch batch;
  try {
    deliver(firing.actor, firing.message);
  } catch (const std::exception& failure) {
    Output::error("A timer of " + firing.actor + " could not deliver " + Output::excerpt(firing.message) +
                  ": " + Output::excerpt(failure.what()));
  } catch (...) {
    Output::error("A timer of " + firing.actor + " could not deliver " + Output::excerpt(firing.message) +
                  ": an exception of no known type");
  }
}

void Timers::run(std::uint64_t generationOfThread) {
  onTimerThread = true;
  std::unique_lock<std::mutex> lock(pMutex);
  while (generationOfThread == generation) {
    if (queue.empty()) {
      pWake.wait(lock);
      continue;
    }
    const Clock::time_point due = queue.begin()->first;
    if (due > Clock::now()) {
      pWake.wait_until(lock, due);
      continue;
    }
    lock.unlock();
    fireRound(generationOfThread);
    lock.lock();
  }
  --runningThreads;
  pLeft.notify_all();
}

void Timers::dropAllLocked(std::unique_lock<std::mutex>& lock) {
  timers.clear();
  queue.clear();
  byActor.clear();
  toldAtBound.clear();
  ++generation;
  threadStarted = false;
  pWake.notify_all();
  if (!onTimerThread) pLeft.wait_for(lock, kLongestEndWait, [this] { return runningThreads == 0; });
}

void Timers::end() {
  std::unique_lock<std::mutex> lock(pMutex);
  ended = true;
  dropAllLocked(lock);
}

std::size_t Timers::pending() const {
  const std::lock_guard<std::mutex> guard(pMutex);
  return timers.size();
}

}  // namespace tavrin
