#pragma once

#include <string>

#include "PlatformCounters.h"

// One-way messages the platform could not deliver: the receiver is not
// bound, cannot be reached, a check refused the message, its handler
// failed. Each is counted by reason and written as one bounded line naming
// receiver, sender, reason and an excerpt of the message; the one place
// that owns those texts.
class DeadLetters {
public:
  using Reason = PlatformCounters::DeadLetter;

  static void record(Reason reason, const std::string& receiver, const std::string& sender,
                     const std::string& message);
  // A refused message: counted, with no line of its own, since the
  // refusal's line ("Message is refused by ...") has said it.
  static void refused(const std::string& receiver, const std::string& sender, const std::string& message);
  // The words of a reason, as the line and the outcome of a send give it.
  static const char* words(Reason reason);
};
