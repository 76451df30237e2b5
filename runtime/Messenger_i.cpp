#include "Messenger_i.h"

#include "Actor.h"
#include "Events.h"
#include "MessageManager.h"
#include "OrvelPlatform.h"
#include "Output.h"

void Messenger_i::asynchronous_message(const char* /*dest_actor*/, const char* senderChar,
                                       const char* taggedMessage) {
  Output::line(MessageManager::kReceivedLine);
  const Events::Tagged tagged = Events::readTagged(taggedMessage);
  const std::string sender = senderChar;
  std::string senderRole;
  std::string receiverRole;
  if (sender != OrvelPlatform::kOperatorName) {
    if (!sender.empty()) senderRole = tagged.senderRole;
    receiverRole = actor->getRole();
  }
  if (!receiverRole.empty()) {
    const std::string representative = OrvelPlatform::Instance()->getRR(receiverRole);
    actor->call(representative,
                Events::check(actor->uan(), tagged.message, sender, senderRole, receiverRole));
    Output::lines({MessageManager::kCheckCompleteLine, MessageManager::kDeliveringLine});
  } else {
    Output::line(MessageManager::kDeliveringLine);
  }
  actor->handle(sender, tagged.message);
}

char* Messenger_i::synchronous_message(const char* /*dest_actor*/, const char* sender,
                                       const char* message) {
  return CORBA::string_dup(actor->handle_synch(sender, message).c_str());
}
