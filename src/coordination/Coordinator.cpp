/*
 * Serializes changes to the resource state and the bookkeeping of its representatives under one
 * mutex. Updates arrive one-way as setResource or synchronously as update, and both go through
 * manageStateUpdate, which has the registrations propagate them and change the coordinator's own
 * flag by callback. Registering and catching up take the same mutex, so neither overlaps a
 * propagation.
 */
#include "Coordinator.h"

#include "CoordinationEvents.h"
#include "Events.h"
#include "Output.h"

namespace tavrin {

const char* const Coordinator::kName = "Coordinator";

Coordinator::Coordinator() : representatives(*this, pUpdateMutex, "CR's") {
  behavior.operations = {"update", "register", "setResource"};
}

void Coordinator::handle(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kSetResource)) manageStateUpdate(Events::kResource, CoordinationEvents::value(event));
}

std::string Coordinator::handle_synch(std::string /*sender*/, std::string message) {
  const Events::Event event = Events::read(message);
  if (event.is(Events::kUpdate)) {
    const CoordinationEvents::Update update = CoordinationEvents::update(event);
    manageStateUpdate(update.name, update.value);
  } else if (event.is(Events::kRegister)) {
    const std::string name = CoordinationEvents::registration(event).name;
    // Held from add to welcome, so no propagation can slip in between and leave the newcomer with
    // values older than its registration.
    const Output::LockGuard<std::mutex> guard(pUpdateMutex);
    if (!representatives.add(name)) return "";
    Output::line(name + " registered with the Coordinator.");
    return representatives.welcome(name);
  } else if (event.is(Events::kIncarnation)) {
    // Representatives that registered with another incarnation, or were
    // dropped, register again.
    return representatives.incarnationFor(CoordinationEvents::registrant(event).name);
  } else if (event.is(Events::kMissed)) {
    const Output::LockGuard<std::mutex> guard(pUpdateMutex);
    return representatives.catchUp(CoordinationEvents::registrant(event).name);
  }
  // An update also ends here: its empty answer goes out only after manageStateUpdate has returned.
  return "";
}

void Coordinator::setName(ActorName value) {
  Actor::setName(std::move(value));
  const Output::LockGuard<std::mutex> guard(pUpdateMutex);
  // Restored values go straight to updateState. Going through manageStateUpdate would propagate
  // them and lock pUpdateMutex a second time on this thread, which a std::mutex does not allow.
  representatives.restore([this](const std::string& stateName, const std::string& stateValue) {
    updateState(stateName, stateValue);
  });
}

void Coordinator::manageStateUpdate(std::string stateName, std::string value) {
  Output::progress("Updating coordinator state");
  // Kept until propagate returns, so a second update waits and two updates cannot interleave among
  // the representatives.
  const Output::LockGuard<std::mutex> guard(pUpdateMutex);
  representatives.propagate(stateName, value, Registrations::OwnUpdate::OnceAfterTheLocks,
                            [&] { updateState(stateName, value); });
}

void Coordinator::updateState(std::string stateName, std::string value) {
  if (stateName == Events::kResource) resourceConflict = value == "conflict";
}

std::vector<std::string> Coordinator::getRepresentatives() {
  const Output::LockGuard<std::mutex> guard(pUpdateMutex);
  return representatives.names();
}

std::optional<Registrations::Standing> Coordinator::standing(std::chrono::milliseconds wait) {
  // Deferred, so that constructing the guard doesn't block; lockWithin then tries for at most the
  // given wait, and a busy coordinator yields nullopt instead of a stuck status query.
  std::unique_lock<std::mutex> guard(pUpdateMutex, std::defer_lock);
  if (!Registrations::lockWithin(guard, wait)) return std::nullopt;
  return representatives.standing();
}

}  // namespace tavrin
