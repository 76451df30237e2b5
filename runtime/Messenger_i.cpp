#include "Messenger_i.h"

#include "Actor.h"
#include "Events.h"
#include "MessageManager.h"

void Messenger_i::asynchronous_message(const char* /*dest_actor*/, const char* senderChar,
                                       const char* taggedMessage) {
  const Events::Tagged tagged = Events::readTagged(taggedMessage);
  MessageManager::Instance()->deliver(
      *actor, senderChar, tagged.message, actor->uan(), [&] { return tagged.senderRole; },
      [this] { return actor->getRole(); });
}

char* Messenger_i::synchronous_message(const char* /*dest_actor*/, const char* sender,
                                       const char* message) {
  return CORBA::string_dup(actor->handle_synch(sender, message).c_str());
}
