#pragma once

#include "Actor.h"

// Answers every message with a large message of its own.
class PongActor : public Actor {
public:
  static constexpr int kPayloadLength = 999;

  PongActor();
  ~PongActor() override = default;

  void handle(std::string sender, std::string message) override;

  const char* payload() const { return huge_msg; }

private:
  char huge_msg[kPayloadLength + 1];
};
