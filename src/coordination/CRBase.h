#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Actor.h"
#include "Registrant.h"
#include "StateLock.h"

namespace tavrin {

// Base of every coordinator representative: answers "ask" events under its
// state lock and holds a copy of the coordinator's resource state.
class CRBase : public Actor, public Registrant {
public:
  CRBase();
  ~CRBase() override = default;

  // "setResource|value" becomes "update|resource|value" for the coordinator.
  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;
  // Names the representative, then registers it with the coordinator.
  void setName(ActorName value) override;

  virtual std::string ask(std::string constraintType, std::string role, std::string operation,
                          std::string parameters, std::string senderRole, std::string receiverRole) = 0;
  virtual void updateState(std::string stateName, std::string value);

  bool hasResourceConflict() const { return resourceConflict; }
  bool isLocked() { return pStateMutex.isHeld(); }
  StateLock::Standing lockStanding() { return pStateMutex.standing(); }

  // Registers (again) with the coordinator and keeps the token of the
  // incarnation that answered, "" when none did.
  CallResult registerWithCoordinator();
  std::string registeredIncarnation() override;

  std::string registrantName() const override { return uan(); }
  std::string registrantPlatform() const override { return ""; }
  std::string ownerName() const override;
  CallResult registerAgain() override { return registerWithCoordinator(); }

protected:
  // Written by "update" while the coordinator holds pStateMutex; read by ask.
  std::atomic<bool> resourceConflict{false};

private:
  // Taken by the coordinator's "lock", and shared by the asks, whose answers
  // may update a role (lock order: Registrations.h).
  StateLock pStateMutex;
  std::mutex pCoordinatorMutex;
  // Guarded by pCoordinatorMutex.
  std::string coordinatorIncarnation;
};

}  // namespace tavrin
