#pragma once

#include "MessengerC.h"

namespace tavrin {

class Actor;

// The CORBA face of one actor: one-way messages go to its handle after the
// receiver-side role check, synchronous ones to its handle_synch, role
// answers (for senders that keep them) come from its handle_synch too.
class Messenger_i : public virtual POA_Messenger {
public:
  explicit Messenger_i(Actor* attachedActor) : actor(attachedActor) {}
  ~Messenger_i() override = default;

  void asynchronous_message(const char* dest_actor, const char* senderChar,
                            const char* taggedMessage) override;
  char* synchronous_message(const char* dest_actor, const char* sender, const char* message) override;
  void ordered_messages(const char* origin, CORBA::ULong epoch, CORBA::ULongLong sequence,
                        const OrderedMessages& messages) override;
  CORBA::ULong ordered_messages_version() override;
  char* checked_message(const char* dest_actor, const char* sender, const char* message) override;
  char* leased_role_answer(const char* dest_actor, RoleAnswerHolder_ptr holder, CORBA::ULongLong& generation,
                           CORBA::ULong& lease_ms) override;

  // Every operation runs inside this, which tells PeerIdentity whose call it
  // is.
  CORBA::Boolean _dispatch(omniCallHandle& handle) override;

private:
  Actor* actor;
};

}  // namespace tavrin
