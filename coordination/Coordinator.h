#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Actor.h"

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

  bool hasResourceConflict();
  std::vector<std::string> getRepresentatives();

private:
  void manageStateUpdate(std::string stateName, std::string value);
  void updateState(std::string stateName, std::string value);

  std::vector<std::string> representatives;
  std::mutex pUpdateMutex;
  bool resourceConflict = false;
};
