#pragma once

#include <string>

namespace tavrin {

// One message to be checked, as a "check" event carries it: what a role's or
// a representative's check reads, field by field.
struct CheckRequest {
  // The UAN of the message's receiver.
  std::string receiver;
  // The message, whole: one that holds '|' ("order|A1|3") arrives with every
  // '|' in it, as it was sent; a rule that looks inside it splits it itself.
  std::string message;
  // Always the word "parameters": nothing else is carried there.
  std::string parameters;
  // The UAN of the message's sender; "" for a message without a sender.
  std::string sender;
  // The sender's role; "" when it plays none.
  std::string senderRole;
  // The receiver's role; "" when it plays none (a sender-side check of a
  // message to an actor without a role).
  std::string receiverRole;
};

}  // namespace tavrin
