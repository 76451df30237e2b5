#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Inbox.h"
#include "MessengerC.h"
#include "Outcomes.h"
#include "PlatformCounters.h"

namespace tavrin {

class Actor;
class DeliveryWatch;
class Outbox;
class RoleAnswers;

// Routes every message: role queries and check events around asynchronous
// messages, local delivery on the caller's thread, remote delivery through the
// receiver's Messenger reference. It takes no lock of its own: every
// operation may run on many threads at once, and a local delivery runs the
// receiver's handler nested inside the sender's.
class MessageManager {
public:
  virtual ~MessageManager() = default;

  static MessageManager* Instance();

  // Where the receiving side learns a role from; asked only when the check
  // needs it.
  using RoleSource = std::function<std::string()>;

  using Outcome = SendOutcome;
  using SendResult = tavrin::SendResult;
  // The outcome in words, as the console and the tools say it.
  static std::string describe(const SendResult& result);

  // Asynchronous, with the sender-side check; a message that check refuses
  // is not sent.
  SendResult send(const std::string& sender, const std::string& actorName, const std::string& message);
  // Asynchronous, receiver-side check only.
  SendResult sendUnconstrained(const std::string& sender, const std::string& actorName,
                               const std::string& message);
  // Synchronous, no check; "" when the receiver cannot be reached.
  // The message is taken by value so that a caller done with it can move
  // it (a message may be megabytes); so are the following ones.
  std::string call(const std::string& sender, const std::string& actorName, std::string message);
  // As call, but nothing when the receiver could not be reached or the call
  // failed (after the report), so a caller can tell failure from "".
  std::optional<std::string> tryCall(const std::string& sender, const std::string& actorName,
                                     std::string message);

  // Whether a call's or a send's failures are written (the look-up line and
  // the reports, as for every message) or left to the caller.
  enum class Reports { Written, Returned };

  // What became of a call, with what a caller that retries needs to know.
  struct Attempt {
    // The answer; nothing when the call failed.
    std::optional<std::string> answer;
    // Why it failed, in the ORB's words.
    std::string failure;
    // The name is not bound, or the ORB says its object does not exist.
    bool gone = false;
    // The request may have reached the receiver (it failed while or after
    // the receiver got it), so what it started may need closing.
    bool mayHaveArrived = false;
    // The receiver's handler ended with an exception (UNKNOWN from another
    // platform).
    bool handlerFailed = false;
  };
  // A call with what became of it, as an actor sees it (Actor::attemptCall);
  // with Reports::Returned it is silent, as attemptCall.
  CallResult callWithOutcome(const std::string& sender, const std::string& actorName, std::string message,
                             Reports reports = Reports::Written);
  // As tryCall, with what became of the call; with Reports::Returned it is
  // silent (no look-up line, no report), for a caller that retries and
  // reports a failure that lasts once, not per attempt.
  Attempt attemptCall(const std::string& sender, const std::string& actorName, std::string message,
                      Reports reports);
  // As sendUnconstrained, but silent as attemptCall; false when it failed.
  bool sendQuietly(const std::string& sender, const std::string& actorName, const std::string& message);
  // The same two through a reference that the actor actorName handed out
  // (DirectReferences) instead of its name, for an actor that is not bound;
  // a report names it shownAs ("<name>@<platform>") where that is given.
  Attempt attemptCallAt(const std::string& sender, const std::string& reference, const std::string& actorName,
                        std::string message, Reports reports, const std::string& shownAs = "");
  bool sendQuietlyAt(const std::string& sender, const std::string& reference, const std::string& actorName,
                     const std::string& message);

  // The receiving side of an asynchronous message, for a local receiver and
  // for the servant of a remote one: unless the operator sent it, the
  // receiver's representative checks it when the receiver plays a role, then
  // the receiver's handle runs unless the check refused the message. The two
  // callers differ only in where the roles come from (role queries here, the
  // message's tag and the receiver's own role in the servant) and in who asks
  // the representative (checkSender: no one locally, the receiver itself in
  // the servant).
  // Outcome::DeliveredLocally, Refused or HandlerFailed, with the reason.
  SendResult deliver(Actor& receiver, const std::string& sender, std::string message,
                     const std::string& checkSender, const RoleSource& senderRole,
                     const RoleSource& receiverRole);
  // A one-way message from another process for an actor of this one, read
  // from its tag, in the lane of its sender (DeliveryLanes): the servant's
  // and the Inbox's.
  SendResult deliverFromPeer(Actor& receiver, const std::string& sender, Events::Tagged tagged);
  // A synchronous message for a local actor: its handle_synch's answer, or
  // nothing when the handler failed (after the report).
  std::optional<std::string> answer(Actor& receiver, const std::string& sender, std::string message);
  // The ordered batches of other processes' one-way messages.
  Inbox& inbox() { return *inboxOfBatches; }
  // From now on watch is told of every delivery and refusal (null: none
  // is); it lives as long as the process.
  static void watchDeliveries(DeliveryWatch* watch) { deliveryWatch.store(watch, std::memory_order_release); }

private:
  MessageManager();
  // Brings up the ORB (the one the factory's thread serves), the role
  // answers' servant and the Naming Service's root context; what fails is
  // said and left nil.
  void connect();

  // The receiver of a send, looked up once per hop: the actor of this
  // platform of that name, or null for one elsewhere.
  struct Receiver {
    const std::string& name;
    Actor* local;
  };
  // knownSenderRole: the sender's role, when the caller asked already;
  // knownReceiver: the receiver, when the caller looked it up already.
  SendResult action(const std::string& sender, const std::string& actorName, const std::string& message,
                    Reports reports = Reports::Written, const std::string* knownSenderRole = nullptr,
                    const Receiver* knownReceiver = nullptr);
  // Why a check refused a message, and of which kind the dead letter is.
  struct Refusal {
    std::string reason;
    PlatformCounters::DeadLetter kind;
  };
  // The check event's verdict from representative: nothing when the message
  // may pass; a check that cannot be made refuses only with
  // CHECK_UNREACHABLE refuse. The lines that end the check are written.
  std::optional<Refusal> refusalOf(const std::string& checkSender, const std::string& representative,
                                   std::string event);
  // A message of the Inbox for the actor it names.
  void deliverOrdered(Inbox::Message& message);
  std::string action_synch(const std::string& sender, const std::string& actorName, std::string message);
  // The role of actor, or "" when it plays none or cannot be reached: a kept
  // answer while it is trusted, otherwise the actor's own.
  std::string roleOf(const std::string& actorName);
  std::string roleOf(const Receiver& receiver);
  // The role query of an actor of this platform, already looked up.
  std::string localRole(Actor& actor);
  // A remote actor's role through leased_role_answer, kept for the next messages;
  // per message, as a "role" query, from a peer that does not offer it.
  // A failure that worthRepeating admits is asked once more (mayRepeat).
  std::string askRole(const std::string& actorName, bool mayRepeat = true);
  // Refresh-ahead of the kept role answers: every quarter of the trust
  // period, the answers in use within kRenewWhileUsedWithin that are in the
  // second half of their trust are asked for again on a thread of their own,
  // so that the threads that deliver rarely wait for a role query (before,
  // every remote receiver's answer ran out once per trust period, and the
  // next message to it waited for a round trip on the thread that delivered
  // its platform's messages). An answer is still trusted for no longer than
  // it was; a receiver that does not answer is left to run out, and the next
  // message to it asks, and reports.
  void renewRoleAnswers();
  // Asks receiver for actorName's role with leased_role_answer and keeps the
  // answer, trusted from askedAt; throws what the ORB throws.
  std::string leaseRoleAnswer(Messenger_ptr receiver, const std::string& actorName,
                              std::chrono::steady_clock::time_point askedAt);
  // One renewal through the kept reference; false when the call failed.
  bool renewRoleAnswer(const std::string& actorName);
  static constexpr std::chrono::seconds kRenewWhileUsedWithin{60};
  static constexpr std::size_t kMostRenewalsPerRound = 1024;
  // Whether a failed call is sent once more to the name as bound now: it
  // reached no live object (CorbaError::reachedNoLiveObject, receiver's
  // addresses looked at when a connection broke), or it is a role query
  // whose connection broke.
  static bool worthRepeating(const CORBA::Exception& exception, bool roleQuery, CORBA::Object_ptr receiver);
  // Forgets the cached reference and the kept role answer of an actor.
  void forgetActor(const std::string& actorName);

  // The receiver's reference, from the cache or the Naming Service; nil (after
  // a report) when it cannot be had. Throws what the Naming Service throws.
  // With Reports::Returned, writes no line and puts the reason for a nil
  // reference in problem.
  Messenger_ptr referenceOf(const std::string& actorName, const char* operation,
                            Reports reports = Reports::Written, std::string* problem = nullptr);
  // A synchronous call to a remote receiver; what failed is reported
  // unless reports says otherwise. The receiver's name is forgotten, when
  // it proves unreachable, only where it came from the Naming Service.
  // A named receiver's call that worthRepeating admits goes once more
  // (mayRepeat), to the name as bound now.
  // A report names the receiver shownAs where that is given.
  void callRemote(Messenger_ptr receiver, const std::string& sender, const std::string& actorName,
                  const std::string& message, Reports reports, bool named, Attempt& result,
                  bool mayRepeat = true, const std::string& shownAs = "");
  // The report of a synchronous call that failed, then forgetIfUnreachable.
  void callFailed(const std::string& sender, const std::string& actorName, const std::string& message,
                  const CORBA::Exception& exception);
  void reportCallFailure(const std::string& sender, const std::string& actorName, const std::string& message,
                         const CORBA::Exception& exception);
  // What a failed call of attemptCall or attemptCallAt comes to: result says
  // why, the failure is reported as reports says, and the receiver's name
  // is forgotten as callRemote says.
  void callFailed(const CORBA::Exception& exception, const std::string& sender, const std::string& actorName,
                  const std::string& message, Reports reports, bool named, Attempt& result,
                  const std::string& shownAs = "");
  // Forgets a cached reference whose object or process is gone, and what was
  // kept about the actor.
  void forgetIfUnreachable(const std::string& actorName, const CORBA::Exception& exception);

  static std::atomic<MessageManager*> pinstance;
  static std::atomic<DeliveryWatch*> deliveryWatch;
  static DeliveryWatch* watching() { return deliveryWatch.load(std::memory_order_acquire); }
  CosNaming::NamingContext_var root;
  CORBA::ORB_var orb;
  // Never destroyed: the POA serves it for the life of the process.
  RoleAnswers* roleAnswers = nullptr;
  RoleAnswerHolder_var roleAnswersReference;
  // Made with the manager, never destroyed: their threads may run on
  // until the process ends.
  Outbox* outbox = nullptr;
  Inbox* inboxOfBatches = nullptr;
};

}  // namespace tavrin
