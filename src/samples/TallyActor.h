#pragma once

#include <atomic>

#include <tavrin/Actor.h>

namespace tavrin::samples {

// The example of docs/writing-actors.md: counts the "add" messages it is sent
// and answers the count to a synchronous "total". Its behavior, "add" then
// "total", is the definition of the role "TallyRole".
class TallyActor : public Actor {
public:
  TallyActor();
  ~TallyActor() override = default;

  void handle(std::string sender, std::string message) override;
  std::string handle_synch(std::string sender, std::string message) override;

private:
  // Atomic: adds arrive from the console and from ORB threads at once.
  std::atomic<int> count{0};
};

}  // namespace tavrin::samples
