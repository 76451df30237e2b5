#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Actor.h"
#include "Api.h"
#include "Registrant.h"

namespace tavrin {

class StateLock;

// Base of every role representative: checks the messages of one role's
// members and holds a copy of the role's state, kept current by the role.
class TAVRIN_API RRBase : public Actor, public Registrant {
public:
  explicit RRBase(std::string roleIn);
  ~RRBase() override;

  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;
  // Names the representative, then registers it with its owner role: by
  // name with a role of this platform, and with this platform's name and a
  // reference to itself with a role elsewhere, which then calls it through
  // that reference.
  void setName(ActorName value) override;

  virtual std::string check_constraints(std::string destinationActor, std::string operation,
                                        std::string parameters, std::string senderActor,
                                        std::string senderRole, std::string destinationRole) = 0;
  virtual void updateState(std::string stateName, std::string value) = 0;

  std::string getOwnerRole() const { return ownerRole; }
  bool isLocked();
  // The lock the owner takes for a propagation, for the platform's status.
  StateLock& stateLock() { return *pStateMutex; }

  std::string registrantName() const override { return uan(); }
  std::string registrantPlatform() const override;
  std::string ownerName() const override { return ownerRole; }
  std::string registeredIncarnation() override;
  CallResult registerAgain() override;

private:
  // Set by the constructor only.
  std::string ownerRole;
  // Taken by the owner role's "lock" (lock order: Registrations.h); a
  // subclass's state changes under it, through updateState.
  std::unique_ptr<StateLock> pStateMutex;
  mutable std::mutex pOwnerMutex;
  // Guarded by pOwnerMutex: the platform named in the registration, and
  // the incarnation of the role that answered it.
  std::string platform;
  std::string roleIncarnation;
};

}  // namespace tavrin
