/*
 * Reports messages that could not be delivered and passes them on. record writes the line and
 * hands over to recordSaid, which counts the reason before sendOn tries the configured target, so
 * a letter is counted even when it is not sent on. A thread-local flag covers nested calls: a
 * failure recorded on this thread during such a send is still counted but goes no further.
 */
#include "DeadLetters.h"

#include "Events.h"
#include "MessageManager.h"
#include "Output.h"
#include "PlatformSettings.h"

namespace tavrin {

namespace {

// Set while this thread sends a dead letter on: what fails of that is only
// counted.
thread_local bool forwarding = false;

void sendOn(DeadLetters::Reason reason, const std::string& receiver, const std::string& sender,
            const std::string& message) {
  const std::string target = PlatformSettings::configuration().getDeadLetters();
  // The flag only covers this thread; comparing receiver with target also stops a letter to the
  // target that fails on another thread.
  if (target.empty() || forwarding || receiver == target) return;
  forwarding = true;
  MessageManager::Instance()->sendUnconstrained(
      "", target, Events::deadLetter(DeadLetters::token(reason), receiver, sender, message));
  forwarding = false;
}

}  // namespace

const char* DeadLetters::words(Reason reason) {
  switch (reason) {
    case Reason::NotBound:
      return "receiver not bound";
    case Reason::Unreachable:
      return "receiver unreachable";
    case Reason::Refused:
      return "refused by a check";
    case Reason::HandlerFailed:
      return "handler failed";
    case Reason::CheckUnreachable:
      return "check unreachable";
    case Reason::kCount:
      break;
  }
  // Reached for kCount, which is no reason, and for a value outside the enumeration.
  return "undelivered";
}

const char* DeadLetters::token(Reason reason) { return PlatformCounters::token(reason); }

void DeadLetters::record(Reason reason, const std::string& receiver, const std::string& sender,
                         const std::string& message) {
  Output::error(std::string("Dead letter (") + words(reason) + ") to " + Output::excerpt(receiver) +
                " from " + Output::excerpt(sender) + ": " + Output::excerpt(message));
  recordSaid(reason, receiver, sender, message);
}

void DeadLetters::recordSaid(Reason reason, const std::string& receiver, const std::string& sender,
                             const std::string& message) {
  PlatformCounters::deadLetter(reason);
  sendOn(reason, receiver, sender, message);
}

}  // namespace tavrin
