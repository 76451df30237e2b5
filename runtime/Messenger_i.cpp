#include "Messenger_i.h"

#include <string_view>

#include "Actor.h"
#include "Events.h"
#include "InFlight.h"
#include "MessageManager.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformCounters.h"
#include "RoleAnswerHolders.h"

void Messenger_i::asynchronous_message(const char* /*dest_actor*/, const char* senderChar,
                                       const char* taggedMessage) {
  if (!PeerIdentity::admits(senderChar)) return;
  // Measured once: the text may be megabytes.
  const std::string_view text(taggedMessage);
  const InFlight::Ticket ticket(text.size());
  if (!ticket.admitted()) return;
  PlatformCounters::received(PlatformCounters::Where::Remote);
  // The lines of the whole upcall leave together, before it returns.
  const Output::Batch batch;
  Events::Tagged tagged = Events::readTagged(text);
  MessageManager::Instance()->deliver(
      *actor, senderChar, std::move(tagged.message), actor->uan(),
      [&] { return tagged.senderRole; }, [this] { return actor->getRole(); });
}

char* Messenger_i::synchronous_message(const char* /*dest_actor*/, const char* sender,
                                       const char* message) {
  if (!PeerIdentity::admits(sender)) return CORBA::string_dup("");
  const std::string_view text(message);
  const InFlight::Ticket ticket(text.size());
  if (!ticket.admitted()) return CORBA::string_dup("");
  const Output::Batch batch;
  return CORBA::string_dup(actor->handle_synch(sender, std::string(text)).c_str());
}

char* Messenger_i::leased_role_answer(const char* /*dest_actor*/,
                                      RoleAnswerHolder_ptr holder,
                                      CORBA::ULongLong& generation, CORBA::ULong& lease_ms) {
  generation = 0;
  lease_ms = 0;
  if (!PeerIdentity::admits("")) return CORBA::string_dup("");
  // The answer is read between enter and stillCurrent: a role change that
  // began in between leaves it with generation 0, not kept; so does an
  // answer the actor gave itself, which no role change of the base follows.
  RoleAnswerHolders& holders = *RoleAnswerHolders::Instance();
  const std::uint64_t entered = holders.enter(actor->uan(), holder);
  const Actor::RoleQueryAnswer answer = actor->answerRoleQuery();
  if (answer.followsRoleChanges && holders.stillCurrent(actor->uan(), entered)) {
    generation = entered;
    lease_ms = holders.leaseMs();
  }
  return CORBA::string_dup(answer.role.c_str());
}

CORBA::Boolean Messenger_i::_dispatch(omniCallHandle& handle) {
  const PeerIdentity::Upcall upcall(handle);
  return POA_Messenger::_dispatch(handle);
}
