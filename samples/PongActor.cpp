/*
 * Answers every message, whatever it says, with one fixed payload of repeating digits.
 */
#include "PongActor.h"

PongActor::PongActor() {
  for (int j = 0; j < kPayloadLength; ++j) huge_msg[j] = static_cast<char>('0' + (j + 5) % 10);
  huge_msg[kPayloadLength] = '\0';
}

void PongActor::handle(std::string sender, std::string /*message*/) { send(sender, huge_msg); }
