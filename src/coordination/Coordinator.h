#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actor.h"
#include "Registrations.h"

namespace tavrin {

// Owns the resource state shared by every coordinator representative and
// propagates it to them under lock, update and unlock.
class Coordinator : public Actor {
public:
  // Type name and UAN of the coordinator.
  static const char* const kName;

  Coordinator();
  ~Coordinator() override = default;

  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;
  // Names the coordinator, which then starts from the state it kept, if any
  // (Registrations::restore).
  void setName(ActorName value) override;

  bool hasResourceConflict() const { return resourceConflict; }
  std::vector<std::string> getRepresentatives();
  // For the platform's status; nothing when a propagation holds the
  // coordinator for longer than wait.
  std::optional<Registrations::Standing> standing(std::chrono::milliseconds wait);

private:
  void manageStateUpdate(std::string stateName, std::string value);
  void updateState(std::string stateName, std::string value);

  // Guarded by pUpdateMutex.
  Registrations representatives;
  // Held across a whole propagation (lock order: Registrations.h).
  std::mutex pUpdateMutex;
  // Read without the update mutex, which a propagation holds throughout.
  std::atomic<bool> resourceConflict{false};
};

}  // namespace tavrin
