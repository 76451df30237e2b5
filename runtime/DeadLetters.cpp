/*
 * Counts undeliverable messages by reason and reports them on standard error, with text from
 * outside passed through Output::excerpt().
 */
#include "DeadLetters.h"

#include "Output.h"

const char* DeadLetters::words(Reason reason) {
  switch (reason) {
    case Reason::NotBound: return "receiver not bound";
    case Reason::Unreachable: return "receiver unreachable";
    case Reason::Refused: return "refused by a check";
    case Reason::HandlerFailed: return "handler failed";
    case Reason::CheckUnreachable: return "check unreachable";
    // kCount, like a value outside the enum, ends at the fallback text, so callers never get null.
    case Reason::kCount: break;
  }
  return "undelivered";
}

void DeadLetters::record(Reason reason, const std::string& receiver, const std::string& sender,
                         const std::string& message) {
  PlatformCounters::deadLetter(reason);
  // For NotBound the line starts "Dead letter (receiver not bound) to ".
  Output::error(std::string("Dead letter (") + words(reason) + ") to " + Output::excerpt(receiver) +
                " from " + Output::excerpt(sender) + ": " + Output::excerpt(message));
}

void DeadLetters::refused(const std::string& /*receiver*/, const std::string& /*sender*/,
                          const std::string& /*message*/) {
  PlatformCounters::deadLetter(Reason::Refused);
}
