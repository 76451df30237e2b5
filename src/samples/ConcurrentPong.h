#pragma once

#include <vector>

#include <tavrin/Actor.h>

namespace tavrin::samples {

// The pong side's counterpart of ConcurrentPing: accepts "make" and creates
// nothing; the pongs come from the deployment's actor list.
class ConcurrentPong : public Actor {
public:
  ConcurrentPong() { behavior.operations = {"make"}; }
  ~ConcurrentPong() override = default;

  void handle(std::string sender, std::string message) override;

private:
  std::vector<ActorName> actors;
  int number = 0;
};

}  // namespace tavrin::samples
