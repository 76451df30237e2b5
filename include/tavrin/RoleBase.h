#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actor.h"
#include "Api.h"

namespace tavrin {

// Base of every role: its members, its registered representatives, and the
// lock-update-unlock propagation of its shared state to them.
class TAVRIN_API RoleBase : public Actor {
public:
  RoleBase();
  ~RoleBase() override;

  std::string handle_synch(std::string sender, std::string message) override;
  // Names the role, which then starts from the state it kept, if any
  // (STATE_DIRECTORY).
  void setName(ActorName value) override;

  // Applies one named state value to the role's own fields.
  virtual void updateState(std::string stateName, std::string value) = 0;
  // The role's own check of one message.
  virtual std::string check_constraints(std::string destinationActor, std::string operation,
                                        std::string parameters, std::string senderActor,
                                        std::string senderRole, std::string destinationRole) = 0;

  // Locks every representative, applies the value to the role before each
  // representative's update, then unlocks them all.
  void synchronizeStateUpdate(std::string stateName, std::string value);

  std::vector<std::string> getMembers();
  std::vector<std::string> getRepresentatives();

  // Members and registrations, for the platform's status; nothing when a
  // propagation holds the role for longer than wait.
  // Members a role keeps at most: a join beyond is refused, with one line
  // until the role has room again, so no peer grows it without end (a
  // start-up of 10,000 actors of one role fits five times over).
  static constexpr std::size_t kMostMembers = 50000;

  struct Standing;
  std::optional<Standing> standing(std::chrono::milliseconds wait);

private:
  // The update mutex, held across a whole propagation, and what it guards:
  // the members and the registered representatives.
  struct Shared;
  std::unique_ptr<Shared> shared;
};

}  // namespace tavrin
