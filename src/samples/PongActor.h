#pragma once

#include <tavrin/Actor.h>

namespace tavrin::samples {

// Answers every message with a large message of its own: as long as the
// message when that is a ping's (kReplyLength or longer), else
// kPayloadLength characters.
class PongActor : public Actor {
public:
  static constexpr int kPayloadLength = 999;

  PongActor();
  ~PongActor() override = default;

  void handle(std::string sender, std::string message) override;

  const std::string& payload() const { return huge_msg; }

private:
  const std::string huge_msg;
};

}  // namespace tavrin::samples
