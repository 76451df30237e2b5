#pragma once

#include <optional>
#include <string>

#include "Api.h"

namespace tavrin {

// What became of a one-way message, as far as the sender's side knows.
enum class SendOutcome {
  // Handled on this platform before send returned.
  DeliveredLocally,
  // For an actor of this platform, behind the sender's earlier message that
  // is still being handled: it is handled next, in order.
  QueuedLocally,
  // On its way to the receiver's platform; what becomes of it there is that
  // platform's to report (a dead letter there).
  HandedToTransport,
  // A check refused it (reason says why).
  Refused,
  // No actor is bound under the receiver's name.
  NotBound,
  // The receiver, or the Naming Service, cannot be reached.
  Unreachable,
  // The receiver's handler, or the check, ended with an exception.
  HandlerFailed,
};

struct TAVRIN_API SendResult {
  SendOutcome outcome = SendOutcome::DeliveredLocally;
  // Why it was refused or failed, in words; "" otherwise.
  std::string reason;
  // Delivered, or on its way.
  bool ok() const {
    return outcome == SendOutcome::DeliveredLocally || outcome == SendOutcome::QueuedLocally ||
           outcome == SendOutcome::HandedToTransport;
  }
};

// Why a synchronous call got no answer.
enum class CallFailure {
  None,
  // No actor is bound under the receiver's name, or its object is gone.
  NotBound,
  // The receiver cannot be reached, or did not answer in time.
  Unreachable,
  // The receiver's handle_synch ended with an exception.
  HandlerFailed,
};

struct TAVRIN_API CallResult {
  // The answer; nothing when the call failed.
  std::optional<std::string> answer;
  CallFailure failure = CallFailure::None;
  // Why it failed, in words (the ORB's, where it was the ORB's).
  std::string reason;
  bool ok() const { return answer.has_value(); }
};

}  // namespace tavrin
