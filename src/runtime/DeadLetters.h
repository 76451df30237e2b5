#pragma once

#include <string>

#include "PlatformCounters.h"

namespace tavrin {

// One-way messages the platform could not deliver: the receiver is not
// bound, cannot be reached, a check refused the message or could not be
// made, its handler failed. Each is counted by reason and written as one
// bounded line naming receiver, sender, reason and an excerpt of the
// message; the one place that owns those texts. When the properties name a
// dead-letter actor (DEAD_LETTERS), each also goes there as one one-way
// event (Events::deadLetter); one that cannot reach it, or that was bound
// for it, is only counted, so dead letters never loop.
class DeadLetters {
public:
  using Reason = PlatformCounters::DeadLetter;

  static void record(Reason reason, const std::string& receiver, const std::string& sender,
                     const std::string& message);
  // As record, for a message whose line has been written already (a
  // refusal's "Message is refused by ..."): counted and sent on, no line.
  static void recordSaid(Reason reason, const std::string& receiver, const std::string& sender,
                         const std::string& message);
  // The words of a reason, as the line and the outcome of a send give them.
  static const char* words(Reason reason);
  // The reason as one word, as the metrics and the dead-letter event give it.
  static const char* token(Reason reason);
};

}  // namespace tavrin
