#pragma once

#include <string>

#include "Actor.h"
#include "StateLock.h"

// Base of every role representative: checks the messages of one role's
// members and holds a copy of the role's state, kept current by the role.
class RRBase : public Actor {
public:
  explicit RRBase(std::string roleIn);
  ~RRBase() override = default;

  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;
  // Names the representative, then registers it with its owner role.
  void setName(ActorName value) override;

  virtual std::string check_constraints(std::string destinationActor, std::string operation,
                                        std::string parameters, std::string senderActor,
                                        std::string senderRole, std::string destinationRole) = 0;
  virtual void updateState(std::string stateName, std::string value) = 0;

  std::string getOwnerRole() const { return ownerRole; }
  bool isLocked() { return pStateMutex.isHeld(); }
  StateLock::Standing lockStanding() { return pStateMutex.standing(); }

private:
  // Set by the constructor only.
  std::string ownerRole;
  // Taken by the owner role's "lock" (lock order: Registrations.h); a
  // subclass's state changes under it, through updateState.
  StateLock pStateMutex;
};
