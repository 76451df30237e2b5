#include "Messenger_i.h"

#include <cstring>

#include "Actor.h"
#include "Events.h"
#include "InFlight.h"
#include "MessageManager.h"
#include "PeerIdentity.h"

void Messenger_i::asynchronous_message(const char* /*dest_actor*/, const char* senderChar,
                                       const char* taggedMessage) {
  if (!PeerIdentity::admits(senderChar)) return;
  const InFlight::Ticket ticket(std::strlen(taggedMessage));
  if (!ticket.admitted()) return;
  Events::Tagged tagged = Events::readTagged(taggedMessage);
  MessageManager::Instance()->deliver(
      *actor, senderChar, std::move(tagged.message), actor->uan(),
      [&] { return tagged.senderRole; }, [this] { return actor->getRole(); });
}

char* Messenger_i::synchronous_message(const char* /*dest_actor*/, const char* sender,
                                       const char* message) {
  if (!PeerIdentity::admits(sender)) return CORBA::string_dup("");
  const InFlight::Ticket ticket(std::strlen(message));
  if (!ticket.admitted()) return CORBA::string_dup("");
  return CORBA::string_dup(actor->handle_synch(sender, message).c_str());
}

CORBA::Boolean Messenger_i::_dispatch(omniCallHandle& handle) {
  const PeerIdentity::Upcall upcall(handle);
  return POA_Messenger::_dispatch(handle);
}
