#include "Messenger_i.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "Actor.h"
#include "Events.h"
#include "InFlight.h"
#include "Inbox.h"
#include "MessageManager.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformCounters.h"
#include "RoleAnswerHolders.h"
#include "UANManager.h"

namespace tavrin {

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
  MessageManager::Instance()->deliverFromPeer(*actor, senderChar, Events::readTagged(text));
}

void Messenger_i::ordered_messages(const char* origin, CORBA::ULong epoch, CORBA::ULongLong sequence,
                                   const OrderedMessages& messages) {
  std::size_t bytes = 0;
  for (CORBA::ULong i = 0; i < messages.length(); ++i) bytes += std::strlen(messages[i].message.in());
  const InFlight::Ticket ticket(bytes);
  PlatformCounters::batch(PlatformCounters::Direction::Received);
  // The senders are checked here, on the thread of the peer's request; the
  // batch may be delivered on another one.
  Inbox::Batch batch;
  batch.reserve(messages.length());
  for (CORBA::ULong i = 0; i < messages.length() && ticket.admitted(); ++i) {
    if (!PeerIdentity::admits(messages[i].sender.in())) continue;
    const char* receiver = messages[i].dest_actor.in();
    // Mostly the servant's own actor; any other of this process by its name.
    Actor* found = actor->uan() == receiver ? actor : UANManager::Instance()->getLocalActor(receiver);
    batch.push_back({found, receiver, messages[i].sender.in(), Events::readTagged(messages[i].message.in())});
  }
  const Output::Batch lines;
  // A batch past the budget (reported by the ticket) is not delivered, but
  // keeps its number, empty: the ones after it need not wait for it.
  MessageManager::Instance()->inbox().accept(origin, epoch, sequence, std::move(batch));
}

CORBA::ULong Messenger_i::ordered_messages_version() { return 1; }

char* Messenger_i::checked_message(const char* /*dest_actor*/, const char* sender,
                                   const char* taggedMessage) {
  if (!PeerIdentity::admits(sender)) return CORBA::string_dup("the sender is not the peer's to name");
  const std::string_view text(taggedMessage);
  const InFlight::Ticket ticket(text.size());
  if (!ticket.admitted()) return CORBA::string_dup("no room for a message of this size now");
  PlatformCounters::received(PlatformCounters::Where::Remote);
  const Output::Batch batch;
  const MessageManager::SendResult result =
      MessageManager::Instance()->deliverFromPeer(*actor, sender, Events::readTagged(text));
  return CORBA::string_dup(result.ok() ? "" : MessageManager::describe(result).c_str());
}

char* Messenger_i::synchronous_message(const char* /*dest_actor*/, const char* sender, const char* message) {
  if (!PeerIdentity::admits(sender)) return CORBA::string_dup("");
  const std::string_view text(message);
  const InFlight::Ticket ticket(text.size());
  if (!ticket.admitted()) return CORBA::string_dup("");
  const Output::Batch batch;
  std::optional<std::string> answer = MessageManager::Instance()->answer(*actor, sender, std::string(text));
  // The caller learns of a handler that failed as of any failed call.
  if (!answer) throw CORBA::UNKNOWN(0, CORBA::COMPLETED_YES);
  return CORBA::string_dup(answer->c_str());
}

char* Messenger_i::leased_role_answer(const char* /*dest_actor*/, RoleAnswerHolder_ptr holder,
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
  // Counted while it runs: the ORB pool's busy threads, as the metrics show.
  struct Busy {
    Busy() { PlatformCounters::upcall(1); }
    ~Busy() { PlatformCounters::upcall(-1); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
  } busy;
  return POA_Messenger::_dispatch(handle);
}

}  // namespace tavrin
