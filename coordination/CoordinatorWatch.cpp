#include "CoordinatorWatch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "CRBase.h"
#include "Coordinator.h"
#include "Events.h"
#include "LastingFailure.h"
#include "MessageManager.h"
#include "OrvelPlatform.h"
#include "Output.h"
#include "UANManager.h"

std::atomic<CoordinatorWatch*> CoordinatorWatch::pinstance{nullptr};

namespace {

// While the coordinator cannot be reached, the period doubles up to this
// many times the configured one.
constexpr int kLongestPeriods = 16;

}  // namespace

CoordinatorWatch* CoordinatorWatch::Instance() {
  static std::once_flag created;
  std::call_once(created, [] { pinstance.store(new CoordinatorWatch, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

void CoordinatorWatch::watch(CRBase* representative) {
  if (representative->registeredIncarnation().empty()) return;
  std::lock_guard<std::mutex> guard(pMutex);
  representatives.push_back(representative);
  if (running) return;
  running = true;
  // The watch and the representatives live as long as the process.
  std::thread([this] { run(); }).detach();
}

std::vector<CRBase*> CoordinatorWatch::watched() {
  std::lock_guard<std::mutex> guard(pMutex);
  return representatives;
}

void CoordinatorWatch::run() {
  const std::chrono::milliseconds period(OrvelPlatform::configuration().getCoordinationRetryMs());
  std::chrono::milliseconds wait = period;
  // The watch's attempts are reported here, not one by one.
  LastingFailure calls(Coordinator::kName);
  std::size_t next = 0;
  for (;;) {
    std::this_thread::sleep_for(wait);
    // A coordinator of this platform lives and dies with its representatives.
    if (UANManager::Instance()->getLocalActor(Coordinator::kName) != nullptr) continue;
    const std::vector<CRBase*> representatives = watched();
    // One representative is asked about at a time, in turn.
    CRBase* asked = representatives[next++ % representatives.size()];
    const std::optional<Events::Event> answer = ask(*asked, calls);
    if (!answer) {
      wait = std::min(wait * 2, period * kLongestPeriods);
      continue;
    }
    wait = period;
    const std::string& incarnation = answer->field(0);
    if (incarnation.empty()) continue;
    // Those of one platform are dropped together, when it could not be
    // reached: the others are asked about at once.
    const bool dropped = answer->field(1) == Events::kUnregistered;
    for (CRBase* representative : representatives) {
      const bool again = representative->registeredIncarnation() != incarnation ||
                         (dropped && (representative == asked || isDropped(*representative, calls)));
      if (!again) continue;
      Output::line(representative->uan() + " registers again with the Coordinator.");
      representative->registerWithCoordinator();
    }
  }
}

std::optional<Events::Event> CoordinatorWatch::ask(CRBase& about, LastingFailure& calls) {
  const MessageManager::Attempt attempt = MessageManager::Instance()->attemptCall(
      about.uan(), Coordinator::kName, Events::incarnation(about.uan()),
      MessageManager::Reports::Returned);
  if (!attempt.answer) {
    calls.failed(attempt.failure);
    return std::nullopt;
  }
  calls.ended("they work again.");
  return Events::read(*attempt.answer);
}

bool CoordinatorWatch::isDropped(CRBase& representative, LastingFailure& calls) {
  const std::optional<Events::Event> answer = ask(representative, calls);
  return answer && answer->field(1) == Events::kUnregistered;
}
