#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <string>

#include "MessengerC.h"

// Routes every message: role queries and check events around asynchronous
// messages, local delivery on the caller's thread, remote delivery through the
// receiver's Messenger reference.
class MessageManager {
public:
  virtual ~MessageManager() = default;

  static MessageManager* Instance();

  // Lines of a delivery, which the receiving servant prints too.
  static const char* const kReceivedLine;
  static const char* const kCheckCompleteLine;
  static const char* const kDeliveringLine;

  // Asynchronous, with the sender-side check.
  void send(const std::string& sender, const std::string& actorName, const std::string& message);
  // Asynchronous, receiver-side check only.
  void sendUnconstrained(const std::string& sender, const std::string& actorName,
                         const std::string& message);
  // Synchronous, no check; "" when the receiver cannot be reached.
  std::string call(const std::string& sender, const std::string& actorName,
                   const std::string& message);

private:
  MessageManager();

  void action(const std::string& sender, const std::string& actorName, const std::string& message);
  std::string action_synch(const std::string& sender, const std::string& actorName,
                           const std::string& message);
  // The role of actor, or "" when it plays none or cannot be reached.
  std::string roleOf(const std::string& actorName);
  // The receiver's reference, from the cache or the Naming Service; nil (after
  // a report) when it cannot be had. Throws what the Naming Service throws.
  Messenger_ptr referenceOf(const std::string& actorName, const char* operation);
  // Forgets a cached reference whose object or process is gone.
  void forgetIfUnreachable(const std::string& actorName, const CORBA::Exception& exception);

  static std::atomic<MessageManager*> pinstance;
  CosNaming::NamingContext_var root;
  CORBA::ORB_var orb;
};
