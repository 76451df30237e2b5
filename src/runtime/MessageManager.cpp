/*
 * Carries one-way messages and answered calls between actors, running the handler directly when
 * the receiver lives in this process and going through a CORBA reference found by name when it
 * does not. A one-way message enters at send, which has the sender's role representative judge it
 * when the sender has a role, and goes on to action, which picks the local or the remote way;
 * deliver makes the receiver's check before the handler runs. Checks are themselves calls and go
 * through tryCall and attemptCall. References are kept in ActorCache and remote roles in
 * roleAnswers, and forgetActor drops both when a receiver proves unreachable. Failures mostly come
 * back as a SendResult, an Attempt or an empty optional, while referenceOf and leaseRoleAnswer let
 * CORBA exceptions through to their callers.
 */
#include "MessageManager.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "Actor.h"
#include "ActorCache.h"
#include "ActorName.h"
#include "AddressProbe.h"
#include "CorbaError.h"
#include "DeadLetters.h"
#include "Delivery.h"
#include "DeliveryLanes.h"
#include "DeliveryWatch.h"
#include "DirectReferences.h"
#include "Events.h"
#include "MadeOnce.h"
#include "NamingPath.h"
#include "OrbOptions.h"
#include "OrvelPlatform.h"
#include "Outbox.h"
#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformCounters.h"
#include "PlatformSettings.h"
#include "RoleAnswers.h"
#include "TypeCounters.h"
#include "UANManager.h"

namespace tavrin {

std::atomic<MessageManager*> MessageManager::pinstance{nullptr};
// May be null: the code below tests what watching() returns before it reports to a watch.
std::atomic<DeliveryWatch*> MessageManager::deliveryWatch{nullptr};

namespace {

const char* const kReceivedLine = "MessageManager received the message.";
// Ends a check on both outcomes: alone before a refusal line, and joined with the line of the next
// step when send or deliver lets the message pass.
const char* const kCheckCompleteLine = "Constraint check is complete.";
const char* const kDeliveringLine = "Message is being sent to the actor for processing...";

// The reason when the answer of representative's check refuses the message,
// after the lines that end the check and name the refusal: they stand where
// the sender's side would hand the message on, and where the receiver's side
// would deliver it.
std::optional<std::string> refusedBy(const std::string& representative, const std::string& answer) {
  std::optional<std::string> reason = Events::refusal(answer);
  // An unset optional means the answer accepts the message. A set but empty one is still a
  // refusal, only without words, and its line then ends in a full stop instead of a reason.
  if (!reason) return std::nullopt;
  const std::string because = reason->empty() ? "." : ": " + Output::excerpt(*reason);
  Output::progress(kCheckCompleteLine);
  Output::line("Message is refused by " + representative + because);
  return reason;
}

// What a handler threw, in words, for the report of its failure.
std::string thrown(std::exception_ptr failure) {
  // An exception_ptr cannot be looked into, so the exception is thrown again and sorted by type.
  // The pointer must not be null; the callers pass std::current_exception() from inside a catch
  // block.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

// The line of a handler (or a check) that ended with an exception; the
// platform goes on.
void reportHandlerFailure(const Actor& receiver, const std::string& sender, const std::string& message,
                          std::exception_ptr failure) {
  Output::error("The handler of " + Output::excerpt(receiver.uan()) + " failed on a message from " +
                Output::excerpt(sender) + ": " + Output::excerpt(message) + ": " +
                Output::excerpt(thrown(failure)));
}

// The report of a local chain that goes too deep (or round too often), which
// is stopped there.
void reportTooDeep(int depth, const std::string& sender, const std::string& actorName,
                   const std::string& message) {
  // Counted as nesting also when DeliveryLanes refused the message for going round too often; the
  // depth shown is then kMaxSelfRounds and not localNesting.
  PlatformCounters::refused(PlatformCounters::Refusal::Nesting);
  Output::error("MessageManager stops a message nested " + std::to_string(depth) +
                " deep in local deliveries: from " + Output::excerpt(sender) + " to " +
                Output::excerpt(actorName) + ": " + Output::excerpt(message));
}

// Local deliveries nest on the sender's thread; an actor that answers itself
// (or a cycle of local actors) would nest until the stack runs out. Legitimate
// chains (a whole local ping/pong run, a check that updates a role) stay far
// below this depth.
constexpr int kMaxLocalNesting = 100;
// Kept per thread because the nesting uses up that thread's stack; one shared count would add up
// chains that have nothing to do with each other.
thread_local int localNesting = 0;

// One level of local nesting for a scope; false from entered() when this
// level is one too many, after a report.
class LocalNesting {
public:
  // With localNesting at 99 the level is entered and the count becomes 100. The next level finds
  // 100, is not below the bound, and is reported as 100 deep without being counted.
  LocalNesting(const std::string& sender, const std::string& actorName, const std::string& message)
      : allowed(localNesting < kMaxLocalNesting) {
    if (!allowed) {
      reportTooDeep(localNesting, sender, actorName, message);
      return;
    }
    ++localNesting;
  }
  ~LocalNesting() {
    // A refused level never raised the count, so lowering it here would take away a level that an
    // outer scope still holds.
    if (allowed) --localNesting;
  }
  LocalNesting(const LocalNesting&) = delete;
  LocalNesting& operator=(const LocalNesting&) = delete;

  bool entered() const { return allowed; }

private:
  // Decided once, before the count changes, so that the destructor undoes exactly what the
  // constructor did.
  const bool allowed;
};

// The head of a message kept for the report of a handler that fails, which
// takes the message: copied into place, since nearly every handler returns.
class MessageHead {
public:
  // A message shorter than kExcerptBytes is copied whole, a longer one is cut there. The copy
  // costs no heap allocation, which matters because it is made for each delivery and each local
  // call.
  explicit MessageHead(const std::string& message) : length(std::min(message.size(), Output::kExcerptBytes)) {
    message.copy(bytes.data(), length);
  }

  std::string text() const { return std::string(bytes.data(), length); }

private:
  // Not initialised; only the first length bytes are written, and text() reads no further.
  std::array<char, Output::kExcerptBytes> bytes;
  const std::size_t length;
};

// Senders whose role is not asked for: the empty name, which role queries and the sender's check
// use as their own sender, and the operator.
bool isInternalOrOperator(const std::string& sender) {
  return sender.empty() || sender == PlatformSettings::kOperatorName;
}

}  // namespace

MessageManager* MessageManager::Instance() {
  static std::once_flag created;
  return madeOnce(pinstance, created, [] { return new MessageManager; });
}

// connect catches CORBA exceptions, so construction goes on without a working ORB or Naming
// Service. Local deliveries still work then, and referenceOf reports the nil root to whoever needs
// a remote actor.
MessageManager::MessageManager() {
  // The stub's nil reference is made on first use, and its fast path reads
  // it without a lock: made here, before calls run on several threads.
  Messenger::_nil();
  // In-process there is no ORB and no Naming Service: root stays nil, and
  // referenceOf finds every name that is not local unbound.
  if (!PlatformSettings::isInProcess()) connect();
  // The outbox finds receivers through the same cache and look-up as a direct send. It asks with
  // Reports::Returned, so referenceOf writes no error lines for it, and it drops a receiver
  // through forgetActor so that the kept role goes with the reference.
  outbox = new Outbox(
      [this](const std::string& actorName) { return referenceOf(actorName, "action()", Reports::Returned); },
      [this](const std::string& actorName) { forgetActor(actorName); },
      static_cast<std::size_t>(PlatformSettings::configuration().getMaxMessageBytes()));
  // A handler that runs from here may send messages in turn, because the inbox holds no lock while
  // it calls deliverOrdered.
  inboxOfBatches = new Inbox([this](Inbox::Message& message) { deliverOrdered(message); });
  Output::line("MessageManager created.");
}

// The steps build on each other, and a CORBA exception ends the rest: whatever comes after the
// failing step stays unset. That is why referenceOf tests root, roleOf tests roleAnswersReference
// and forgetActor tests roleAnswers before using them.
void MessageManager::connect() {
  try {
    const std::string namingService = OrvelPlatform::Instance()->getNamingService();
    const int callTimeoutMs = OrvelPlatform::Instance()->getCallTimeoutMs();
    orb = OrbOptions::initialise("./tavrin", namingService, callTimeoutMs,
                                 PlatformSettings::configuration().getMaxMessageBytes());
    roleAnswers = new RoleAnswers(PlatformSettings::configuration().getRoleAnswerTrustMs());
    // When disabled, roleAnswersReference stays nil, and roleOf then asks for each remote role
    // with a plain call.
    if (roleAnswers->enabled()) {
      CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
      PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject.in());
      // On the RootPOA this also activates the servant, since that POA activates implicitly. The
      // resulting reference is handed to other platforms with each leased role query.
      CORBA::Object_var reference = poa->servant_to_reference(roleAnswers);
      roleAnswersReference = RoleAnswerHolder::_narrow(reference.in());
      // The thread is detached and its loop has no end, so this object and roleAnswers must not be
      // destroyed once it runs.
      std::thread([this] { renewRoleAnswers(); }).detach();
    }
    CORBA::Object_var naming = orb->resolve_initial_references("NameService");
    root = CosNaming::NamingContext::_narrow(naming.in());
    if (CORBA::is_nil(root.in())) Output::error("Nil Naming Context reference");
  } catch (const CORBA::Exception& exception) {
    Output::error("MessageManager CORBA exception: " + CorbaError::describe(exception));
  }
}

std::string MessageManager::describe(const SendResult& result) {
  // Adds the reason only when there is one: a refusal with the reason "too long" reads "refused by
  // a check: too long", one without stays "refused by a check".
  const auto because = [&](const char* what) {
    return std::string(what) + (result.reason.empty() ? "" : ": " + Output::excerpt(result.reason));
  };
  switch (result.outcome) {
    case Outcome::DeliveredLocally:
      return "delivered";
    case Outcome::QueuedLocally:
      return "queued behind the sender's earlier message";
    case Outcome::HandedToTransport:
      return "handed to the transport";
    case Outcome::Refused:
      return because("refused by a check");
    case Outcome::NotBound:
      return because("not delivered: the receiver is not bound");
    case Outcome::Unreachable:
      return because("not delivered: the receiver cannot be reached");
    case Outcome::HandlerFailed:
      return because("not delivered: the handler failed");
  }
  // Reached only by a value outside the enumerators above. With no default in the switch, a
  // compiler that warns about unhandled enumerators can point out a newly added Outcome.
  return "unknown";
}

MessageManager::SendResult MessageManager::send(const std::string& sender, const std::string& actorName,
                                                const std::string& message) {
  Output::progress("MessageManager intercepted a message.");
  // An empty role means that no check is made on this side. That covers internal senders and the
  // operator, an actor without a role, and a role that could not be learned, since roleOf answers
  // all of these with an empty string.
  const std::string senderRole = isInternalOrOperator(sender) ? "" : roleOf(sender);
  // Looked up once and passed on to action, where a null local means "known not to be here" and
  // spares a second look-up.
  const Receiver receiver{actorName, UANManager::Instance()->getLocalActor(actorName)};
  if (!senderRole.empty()) {
    const std::string receiverRole = roleOf(receiver);
    const std::string representative = OrvelPlatform::Instance()->getRR(senderRole);
    std::string event = Events::check(actorName, message, sender, senderRole, receiverRole);
    Output::progress("MessageManager is sending an event to the role representative...");
    PlatformCounters::checked(PlatformCounters::Side::Sender);
    // The representative is called with an empty sender name here; for a message from a peer,
    // deliverFromPeer passes the receiver's name instead.
    if (std::optional<Refusal> refusal = refusalOf("", representative, std::move(event))) {
      // The watch reads the reason first, because the return below moves it into the result.
      if (DeliveryWatch* watch = watching()) watch->refused(actorName, sender, message, refusal->reason);
      DeadLetters::recordSaid(refusal->kind, actorName, sender, message);
      return {Outcome::Refused, std::move(refusal->reason)};
    }
    Output::progressLines(
        {kCheckCompleteLine, "MessageManager is sending the message to the receiver MessageManager..."});
  }
  // The role asked for the check tags the message too: one answer per
  // message on this side, and one look-up of the receiver.
  return action(sender, actorName, message, Reports::Written, &senderRole, &receiver);
}

MessageManager::SendResult MessageManager::sendUnconstrained(const std::string& sender,
                                                             const std::string& actorName,
                                                             const std::string& message) {
  // Leaves out only the sender's check. A local receiver that has a role still gets its own check
  // in deliver, and a message to a remote one still carries the sender's role in its tag.
  return action(sender, actorName, message);
}

std::string MessageManager::call(const std::string& sender, const std::string& actorName,
                                 std::string message) {
  return action_synch(sender, actorName, std::move(message));
}

// An empty result lets the message pass. A missing verdict, from a representative that could not
// be called or whose handler threw, is kept apart from an empty verdict, which goes to
// Events::refusal like any other answer.
std::optional<MessageManager::Refusal> MessageManager::refusalOf(const std::string& checkSender,
                                                                 const std::string& representative,
                                                                 std::string event) {
  const std::optional<std::string> verdict = tryCall(checkSender, representative, std::move(event));
  if (!verdict) {
    // The check cannot be made (its failure is reported): delivered
    // unchecked, unless the settings say to refuse such a message.
    if (!PlatformSettings::configuration().getRefuseUnchecked()) return std::nullopt;
    const std::string reason = DeadLetters::words(DeadLetters::Reason::CheckUnreachable);
    Output::progress(kCheckCompleteLine);
    Output::line("Message is refused by " + representative + ": " + reason);
    return Refusal{reason, DeadLetters::Reason::CheckUnreachable};
  }
  if (std::optional<std::string> reason = refusedBy(representative, *verdict)) {
    // Counts only refusals that the representative itself gave; a check that could not be made
    // returned further up.
    PlatformCounters::refused(PlatformCounters::Refusal::Check);
    return Refusal{*std::move(reason), DeadLetters::Reason::Refused};
  }
  return std::nullopt;
}

// An actor whose handler throws on the role query ends up with the empty role, just like one that
// answers with nothing; answer has already reported the exception.
std::string MessageManager::localRole(Actor& actor) { return answer(actor, "", Events::role()).value_or(""); }

std::string MessageManager::roleOf(const std::string& actorName) {
  return roleOf(Receiver{actorName, UANManager::Instance()->getLocalActor(actorName)});
}

// Tries the sources by cost: the actor in this process, a kept answer, a leased answer that will
// then be kept, and last the plain role query for platforms without leases. The empty string
// stands both for "no role" and for "could not be learned".
std::string MessageManager::roleOf(const Receiver& receiver) {
  const std::string& actorName = receiver.name;
  // A role query is answered where it lands and does not nest further, so it
  // does not count against the bound on local nesting: the message it is
  // asked for does.
  if (receiver.local != nullptr) return localRole(*receiver.local);
  // Not nil only after connect has made roleAnswers, so the block may use that pointer without a
  // test of its own.
  if (!CORBA::is_nil(roleAnswersReference.in())) {
    if (std::optional<std::string> kept = roleAnswers->current(actorName)) {
      PlatformCounters::roleAnswerKept();
      return *std::move(kept);
    }
    if (!roleAnswers->isWithoutRoleAnswers(actorName)) return askRole(actorName);
  }
  return tryCall("", actorName, Events::role()).value_or("");
}

// mayRepeat bounds the recursion: the second pass gets false, so a role is asked for at most twice
// before the failure is reported.
std::string MessageManager::askRole(const std::string& actorName, bool mayRepeat) {
  // Read before the call and not after it: a trust period counted from here ends no later than one
  // counted from the arrival of the answer, however slow the answer was.
  const RoleAnswers::Clock::time_point askedAt = roleAnswers->now();
  try {
    Messenger_var receiver = referenceOf(actorName, "action_synch()");
    if (CORBA::is_nil(receiver.in())) return "";
    // What this thread gathered waits for the answer: a role query changes
    // nothing where it lands, and sending it first would split the batch.
    Output::writeNow();
    // BAD_OPERATION gets its own handler because it speaks of what the platform offers and not of
    // a lost actor. The kept reference stays, and the plain role query follows at once.
    try {
      return leaseRoleAnswer(receiver.in(), actorName, askedAt);
    } catch (const CORBA::BAD_OPERATION&) {
      // A platform that predates leased_role_answer (earlier builds had an
      // unleased role_answer, which this one no longer answers either).
      roleAnswers->markWithoutRoleAnswers(actorName);
      return tryCall("", actorName, Events::role()).value_or("");
    }
  } catch (const CORBA::Exception& exception) {
    // The first failure is only counted. The kept reference has to go before the second pass, or
    // referenceOf would return the same one again.
    if (mayRepeat && worthRepeating(exception, true, nullptr)) {
      PlatformCounters::failed(exception);
      forgetActor(actorName);
      return askRole(actorName, false);
    }
    callFailed("", actorName, Events::role(), exception);
    return "";
  }
}

constexpr std::chrono::seconds MessageManager::kRenewWhileUsedWithin;
constexpr std::size_t MessageManager::kMostRenewalsPerRound;

void MessageManager::renewRoleAnswers() {
  // A quarter of the trust period, but at least 10 ms: 2000 ms gives rounds of 500 ms, while 20 ms
  // would give 5 and is raised to 10. The floor keeps a very short period from turning the loop
  // into a busy one.
  const auto round =
      std::max<std::chrono::milliseconds>(roleAnswers->trustPeriod() / 4, std::chrono::milliseconds(10));
  for (;;) {
    std::this_thread::sleep_for(round);
    // A platform that did not answer costs one call timeout per round, not
    // one per actor of it.
    std::unordered_set<std::string> silent;
    for (const std::string& actor :
         roleAnswers->dueForRenewal(kRenewWhileUsedWithin, kMostRenewalsPerRound)) {
      std::string platform = ActorName::platformOf(actor);
      // The set lives for one round only, so a platform skipped here is tried again in the next.
      if (silent.count(platform) != 0) continue;
      if (!renewRoleAnswer(actor)) silent.insert(std::move(platform));
    }
  }
}

// Fills generation and leaseMs through the call and keeps the answer only once it has arrived.
// CORBA exceptions pass through because the callers differ: askRole may repeat or fall back to a
// plain query, renewRoleAnswer only notes the failure.
std::string MessageManager::leaseRoleAnswer(Messenger_ptr receiver, const std::string& actorName,
                                            std::chrono::steady_clock::time_point askedAt) {
  CORBA::ULongLong generation = 0;
  CORBA::ULong leaseMs = 0;
  // Must be in scope before the remote call and until it returns, as at the other calls made on a
  // Messenger here.
  const PeerIdentity::Receiver expected(actorName);
  CORBA::String_var answer =
      receiver->leased_role_answer(actorName.c_str(), roleAnswersReference.in(), generation, leaseMs);
  PlatformCounters::roleAnswerAsked();
  std::string role(answer.in());
  roleAnswers->keep(actorName, role, generation, askedAt, leaseMs);
  return role;
}

bool MessageManager::renewRoleAnswer(const std::string& actorName) {
  // Only through the kept reference: a dropped one is looked up, and the
  // role asked, by the next message.
  Messenger_var receiver;
  // A missing reference says nothing about the platform, so this counts as success; false would
  // make the round skip that platform's other actors.
  if (!ActorCache::Instance()->get(actorName, receiver)) return true;
  try {
    leaseRoleAnswer(receiver.in(), actorName, roleAnswers->now());
    return true;
  } catch (const CORBA::Exception& exception) {
    // Only counted: the reference and the kept answer stay as they are, and the next message that
    // needs the actor meets the failure itself.
    PlatformCounters::failed(exception);
    return false;
  }
}

// Tries the local way first, which ends in deliver on this thread or in a queue, and otherwise
// tags the message with the sender's role and sends it through the outbox or directly. A null
// knownReceiver or knownSenderRole means "not looked up yet", while a known but empty role is used
// as it is.
MessageManager::SendResult MessageManager::action(const std::string& sender, const std::string& actorName,
                                                  const std::string& message, Reports reports,
                                                  const std::string* knownSenderRole,
                                                  const Receiver* knownReceiver) {
  if (Actor* local = knownReceiver != nullptr ? knownReceiver->local
                                              : UANManager::Instance()->getLocalActor(actorName)) {
    // Has to live until the lane's run returns, since a delivery made inside it may send further
    // local messages on this same thread.
    const LocalNesting level(sender, actorName, message);
    if (!level.entered()) return {Outcome::Unreachable, "nested too deep in local deliveries"};
    PlatformCounters::sent(PlatformCounters::Where::Local);
    PlatformCounters::received(PlatformCounters::Where::Local);
    // Keeps this value when the message is only queued; a delivery made before run returns
    // overwrites it through the first callback.
    SendResult outcome{Outcome::QueuedLocally, ""};
    const DeliveryLanes::Run run = DeliveryLanes::Instance()->run(
        *local, sender,
        [&] {
          // The roles are passed as functions, so they are asked for inside deliver and only when
          // the sender is one whose message needs them.
          outcome = deliver(
              *local, sender, message, "", [&] { return roleOf(sender); }, [&] { return localRole(*local); });
        },
        [&]() -> DeliveryLanes::Delivery {
          // A queued delivery can run after this call has ended, so it holds copies of the strings
          // and does not touch outcome; its result is dropped. The actor is held by pointer and
          // has to outlive the queue.
          return [this, local, sender, actorName, message] {
            deliver(
                *local, sender, message, "", [&] { return roleOf(sender); },
                [&] { return localRole(*local); });
          };
        });
    if (run == DeliveryLanes::Run::Refused) {
      reportTooDeep(DeliveryLanes::kMaxSelfRounds, sender, actorName, message);
      return {Outcome::Unreachable, "an actor's answers to itself go round too often"};
    }
    return outcome;
  }

  const std::string senderRole = knownSenderRole != nullptr     ? *knownSenderRole
                                 : isInternalOrOperator(sender) ? ""
                                                                : roleOf(sender);
  // Whether a failure is the Naming Service's, asked for the reference.
  bool resolving = true;
  try {
    std::string problem;
    Messenger_var receiver = referenceOf(actorName, "action()", reports, &problem);
    resolving = false;
    if (CORBA::is_nil(receiver.in())) return {Outcome::Unreachable, problem};
    // Only messages whose failures are written as they occur may wait in the outbox. With
    // Reports::Returned the caller wants the failure as a result, so the message is sent right
    // here. For the outbox, HandedToTransport says no more than that outbox->send has returned.
    if (reports == Reports::Written && PlatformSettings::configuration().getOrderedDelivery()) {
      outbox->send(actorName, receiver.in(), sender, Events::tagged(senderRole, message));
      return {Outcome::HandedToTransport, ""};
    }
    // What this thread has gathered goes out first, so that this direct message does not overtake
    // it.
    Outbox::sendGathered();
    Output::writeNow();
    const PeerIdentity::Receiver expected(actorName);
    receiver->asynchronous_message(actorName.c_str(), sender.c_str(),
                                   Events::tagged(senderRole, message).c_str());
    PlatformCounters::sent(PlatformCounters::Where::Remote);
    return {Outcome::HandedToTransport, ""};
  } catch (const CORBA::Exception& exception) {
    PlatformCounters::failed(exception);
    const bool notBound = CosNaming::NamingContext::NotFound::_downcast(&exception) != nullptr;
    // With Reports::Returned there is neither an error line nor a dead letter; the caller learns
    // of the failure from the outcome and its reason.
    if (reports == Reports::Written) {
      Output::error("MessageManager.action() CORBA exception: " + CorbaError::describe(exception));
      if (notBound)
        Output::error("No actor is bound under " + Output::excerpt(actorName) +
                      " in the Naming Service: " + "the message is dropped.");
      else if (resolving && CorbaError::isUnanswered(exception))
        Output::error(PlatformSettings::configuration().describeNamingService() +
                      " cannot be reached: the message to " + Output::excerpt(actorName) + " is dropped.");
      DeadLetters::record(notBound ? DeadLetters::Reason::NotBound : DeadLetters::Reason::Unreachable,
                          actorName, sender, message);
    }
    // Done for both kinds of reporting, so that the next message looks the name up again and does
    // not use a reference known to lead nowhere.
    forgetIfUnreachable(actorName, exception);
    return {notBound ? Outcome::NotBound : Outcome::Unreachable, CorbaError::describe(exception)};
  }
}

bool MessageManager::sendQuietly(const std::string& sender, const std::string& actorName,
                                 const std::string& message) {
  // Quiet only for a remote receiver. A local one goes through deliver, which writes its lines and
  // records refusals and handler failures as usual.
  return action(sender, actorName, message, Reports::Returned).ok();
}

bool MessageManager::sendQuietlyAt(const std::string& sender, const std::string& reference,
                                   const std::string& actorName, const std::string& message) {
  // The receiver is reached by its reference alone: no name is looked up, not even among the local
  // actors, and a failure therefore leaves ActorCache alone.
  Messenger_var receiver = DirectReferences::Instance()->resolve(reference);
  if (CORBA::is_nil(receiver.in())) return false;
  try {
    Outbox::sendGathered();
    Output::writeNow();
    const PeerIdentity::Receiver expected(actorName);
    // The tag carries an empty sender role, so no role is asked for before sending.
    receiver->asynchronous_message(actorName.c_str(), sender.c_str(), Events::tagged("", message).c_str());
    PlatformCounters::sent(PlatformCounters::Where::Remote);
    return true;
  } catch (const CORBA::Exception& exception) {
    PlatformCounters::failed(exception);
    return false;
  }
}

// Serves local messages and those of peers in two stages: first the roles and the check, then the
// handler. Each stage has its own catch-all, so an exception of either becomes HandlerFailed and
// does not reach the sender's code or the ORB.
MessageManager::SendResult MessageManager::deliver(Actor& receiver, const std::string& sender,
                                                   std::string message, const std::string& checkSender,
                                                   const RoleSource& senderRole,
                                                   const RoleSource& receiverRole) {
  // The check and the handler run on this thread inside one delivery, where
  // the receiver keeps what the check decided for this very message.
  Delivery delivery(receiver);
  Output::progress(kReceivedLine);
  try {
    std::string senderRoleName;
    std::string receiverRoleName;
    // For the operator both roles stay empty and no check is made. An empty sender skips only its
    // own role; the receiver's role is still asked for, and its check is made with an empty sender
    // role.
    if (sender != PlatformSettings::kOperatorName) {
      if (!sender.empty()) senderRoleName = senderRole();
      receiverRoleName = receiverRole();
    }
    if (!receiverRoleName.empty()) {
      PlatformCounters::checked(PlatformCounters::Side::Receiver);
      const std::string representative = OrvelPlatform::Instance()->getRR(receiverRoleName);
      std::string event = Events::check(receiver.uan(), message, sender, senderRoleName, receiverRoleName);
      if (std::optional<Refusal> refusal = refusalOf(checkSender, representative, std::move(event))) {
        if (DeliveryWatch* watch = watching())
          watch->refused(receiver.uan(), sender, message, refusal->reason);
        DeadLetters::recordSaid(refusal->kind, receiver.uan(), sender, message);
        return {Outcome::Refused, std::move(refusal->reason)};
      }
      Output::progressLines({kCheckCompleteLine, kDeliveringLine});
    } else {
      Output::progress(kDeliveringLine);
    }
  } catch (...) {
    reportHandlerFailure(receiver, sender, message, std::current_exception());
    // The message has not been moved yet, so it is recorded whole; once the handler has taken it,
    // only the head remains for the record.
    DeadLetters::record(DeadLetters::Reason::HandlerFailed, receiver.uan(), sender, message);
    return {Outcome::HandlerFailed, thrown(std::current_exception())};
  }
  // The head of the message, for the report: the handler takes the message.
  const MessageHead head(message);
  // Told before the handler runs, because the handler takes the message; the notice therefore does
  // not say that the handler succeeded. The last argument is false for a one-way message and true
  // for a call, as in attemptCall.
  if (DeliveryWatch* watch = watching()) watch->delivered(receiver.uan(), sender, message, false);
  const auto began = std::chrono::steady_clock::now();
  try {
    receiver.handle(sender, std::move(message));
    // Reached only when the handler returned, so the times leave out handlers that threw.
    TypeCounters::handled(receiver.typeName(),
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  } catch (...) {
    reportHandlerFailure(receiver, sender, head.text(), std::current_exception());
    DeadLetters::record(DeadLetters::Reason::HandlerFailed, receiver.uan(), sender, head.text());
    return {Outcome::HandlerFailed, thrown(std::current_exception())};
  }
  return {Outcome::DeliveredLocally, ""};
}

// An empty optional means that the handler threw, which is not the same as an empty answer:
// attemptCall turns it into handlerFailed, while localRole treats both alike.
std::optional<std::string> MessageManager::answer(Actor& receiver, const std::string& sender,
                                                  std::string message) {
  const MessageHead head(message);
  try {
    return receiver.handle_synch(sender, std::move(message));
  } catch (...) {
    reportHandlerFailure(receiver, sender, head.text(), std::current_exception());
    return std::nullopt;
  }
}

MessageManager::SendResult MessageManager::deliverFromPeer(Actor& receiver, const std::string& sender,
                                                           Events::Tagged tagged) {
  SendResult outcome{Outcome::QueuedLocally, ""};
  // Holds the receiver by reference, also in the copy that a queued delivery keeps, so the actor
  // must outlive its queue.
  const auto deliverNow = [this, &receiver](const std::string& from, const std::string& senderRole,
                                            std::string message) {
    // The sender's role comes from the tag, so no query goes back to the sending platform, and the
    // receiver's role is read with getRole() instead of being asked of its handler. The check is
    // called in the receiver's name.
    return deliver(
        receiver, from, std::move(message), receiver.uan(), [&] { return senderRole; },
        [&] { return receiver.getRole(); });
  };
  const DeliveryLanes::Run run = DeliveryLanes::Instance()->run(
      receiver, sender, [&] { outcome = deliverNow(sender, tagged.senderRole, std::move(tagged.message)); },
      [&]() -> DeliveryLanes::Delivery {
        // Copies sender and tagged, because this delivery may run after the call has returned; the
        // immediate one above can move the message out.
        return [deliverNow, sender, tagged] { deliverNow(sender, tagged.senderRole, tagged.message); };
      });
  if (run == DeliveryLanes::Run::Refused) {
    reportTooDeep(DeliveryLanes::kMaxSelfRounds, sender, receiver.uan(), tagged.message);
    return {Outcome::Unreachable, "an actor's answers to itself go round too often"};
  }
  return outcome;
}

void MessageManager::deliverOrdered(Inbox::Message& message) {
  Actor* receiver = message.actor;
  if (receiver == nullptr) {
    // The batch was taken although nobody here has that name, so the message is recorded as not
    // bound and is not counted as received.
    DeadLetters::record(DeadLetters::Reason::NotBound, message.receiver, message.sender,
                        message.tagged.message);
    return;
  }
  PlatformCounters::received(PlatformCounters::Where::Remote);
  // The outcome is dropped, as the sender is no longer waiting for it; refusals and handler
  // failures have been recorded inside deliver.
  deliverFromPeer(*receiver, message.sender, std::move(message.tagged));
}

std::string MessageManager::action_synch(const std::string& sender, const std::string& actorName,
                                         std::string message) {
  // A failed call and an empty answer look the same to this caller; tryCall and callWithOutcome
  // keep them apart.
  return tryCall(sender, actorName, std::move(message)).value_or("");
}

std::optional<std::string> MessageManager::tryCall(const std::string& sender, const std::string& actorName,
                                                   std::string message) {
  return attemptCall(sender, actorName, std::move(message), Reports::Written).answer;
}

CallResult MessageManager::callWithOutcome(const std::string& sender, const std::string& actorName,
                                           std::string message, Reports reports) {
  Attempt attempt = attemptCall(sender, actorName, std::move(message), reports);
  CallResult result;
  result.answer = std::move(attempt.answer);
  if (result.answer) return result;
  result.reason = std::move(attempt.failure);
  // The order decides when both flags are set: a failed handler wins over a missing receiver. What
  // neither flag covers is Unreachable, including a call stopped for nesting too deep.
  result.failure = attempt.handlerFailed ? CallFailure::HandlerFailed
                   : attempt.gone        ? CallFailure::NotBound
                                         : CallFailure::Unreachable;
  return result;
}

MessageManager::Attempt MessageManager::attemptCall(const std::string& sender, const std::string& actorName,
                                                    std::string message, Reports reports) {
  Attempt result;
  if (Actor* local = UANManager::Instance()->getLocalActor(actorName)) {
    const LocalNesting level(sender, actorName, message);
    if (!level.entered()) {
      result.failure = "nested too deep in local deliveries";
      return result;
    }
    // Comes before answer, which takes the message.
    if (DeliveryWatch* watch = watching()) watch->delivered(actorName, sender, message, true);
    result.answer = answer(*local, sender, std::move(message));
    if (!result.answer) {
      result.failure = "the handler of " + Output::excerpt(actorName) + " failed";
      result.handlerFailed = true;
    }
    return result;
  }

  try {
    Messenger_var receiver = referenceOf(actorName, "action_synch()", reports, &result.failure);
    // referenceOf has already put its reason into result.failure.
    if (CORBA::is_nil(receiver.in())) return result;
    callRemote(receiver.in(), sender, actorName, message, reports, true, result);
  } catch (const CORBA::Exception& exception) {
    // Only the Naming Service's look-up throws here.
    callFailed(exception, sender, actorName, message, reports, true, result);
  }
  return result;
}

MessageManager::Attempt MessageManager::attemptCallAt(const std::string& sender, const std::string& reference,
                                                      const std::string& actorName, std::string message,
                                                      Reports reports, const std::string& shownAs) {
  Attempt result;
  Messenger_var receiver = DirectReferences::Instance()->resolve(reference);
  if (CORBA::is_nil(receiver.in())) {
    result.failure = "the reference that " + Output::excerpt(actorName) + " gave is no Messenger";
    // callWithOutcome would name this case NotBound, as it does for a name that leads to no actor.
    result.gone = true;
    if (reports == Reports::Written) Output::error(result.failure + ".");
    return result;
  }
  // With named false the call is neither repeated by name nor followed by forgetting the name,
  // since the reference did not come from there. mayRepeat thus has no effect and is passed only
  // to reach shownAs.
  callRemote(receiver.in(), sender, actorName, message, reports, false, result, true, shownAs);
  return result;
}

void MessageManager::callRemote(Messenger_ptr receiver, const std::string& sender,
                                const std::string& actorName, const std::string& message, Reports reports,
                                bool named, Attempt& result, bool mayRepeat, const std::string& shownAs) {
  try {
    Outbox::sendGathered();
    Output::writeNow();
    const PeerIdentity::Receiver expected(actorName);
    CORBA::String_var answer =
        receiver->synchronous_message(actorName.c_str(), sender.c_str(), message.c_str());
    result.answer = std::string(answer.in());
  } catch (const CORBA::Exception& exception) {
    if (named && mayRepeat && worthRepeating(exception, message == Events::role(), receiver)) {
      // The kept reference may lead to a process that is gone, and the name
      // to its successor: the call goes once more, to the name as bound now,
      // and only a failure of that one is reported.
      PlatformCounters::failed(exception);
      // Without this, referenceOf would return the kept reference that has just failed.
      forgetActor(actorName);
      try {
        // If this look-up throws or gives nil, control falls through to callFailed, which
        // describes the first exception and replaces whatever referenceOf wrote into
        // result.failure.
        Messenger_var again = referenceOf(actorName, "action_synch()", Reports::Returned, &result.failure);
        if (!CORBA::is_nil(again.in())) {
          // The inner call cannot repeat again and reports its own failure, so returning right
          // after it keeps the first exception from being reported as well.
          callRemote(again.in(), sender, actorName, message, reports, named, result, false);
          return;
        }
      } catch (const CORBA::Exception&) {
        // Reported below, as the first failure.
      }
    }
    callFailed(exception, sender, actorName, message, reports, named, result, shownAs);
  }
}

// Allows a second call only where it cannot make a handler act twice on one message: the first
// found no live object, or the message is a role query. Other broken connections are not repeated,
// because the message may have been handled before the break.
bool MessageManager::worthRepeating(const CORBA::Exception& exception, bool roleQuery,
                                    CORBA::Object_ptr receiver) {
  if (AddressProbe::reachedNoLiveObject(exception, receiver)) return true;
  // A role query changes nothing where it lands, so a connection that broke
  // under it is no reason to go without the answer.
  return roleQuery && CORBA::COMM_FAILURE::_downcast(&exception) != nullptr;
}

// Both go together, so that a role kept from an earlier process does not outlive the reference to
// it. roleAnswers is null in-process and when the ORB could not be initialised.
void MessageManager::forgetActor(const std::string& actorName) {
  ActorCache::Instance()->remove(actorName);
  if (roleAnswers != nullptr) roleAnswers->drop(actorName);
}

void MessageManager::callFailed(const CORBA::Exception& exception, const std::string& sender,
                                const std::string& actorName, const std::string& message, Reports reports,
                                bool named, Attempt& result, const std::string& shownAs) {
  result.failure = CorbaError::describe(exception);
  result.gone = CorbaError::isGone(exception);
  result.mayHaveArrived = CorbaError::mayHaveArrived(exception);
  // A servant of this platform answers a handler that threw with UNKNOWN.
  result.handlerFailed = CORBA::UNKNOWN::_downcast(&exception) != nullptr;
  if (reports == Reports::Written)
    reportCallFailure(sender, shownAs.empty() ? actorName : shownAs, message, exception);
  // Uses the real name: shownAs changes only the text of the report.
  if (named) forgetIfUnreachable(actorName, exception);
}

// For askRole, which has no Attempt to fill: the failure is always written, and the name is always
// one that was looked up.
void MessageManager::callFailed(const std::string& sender, const std::string& actorName,
                                const std::string& message, const CORBA::Exception& exception) {
  reportCallFailure(sender, actorName, message, exception);
  forgetIfUnreachable(actorName, exception);
}

void MessageManager::reportCallFailure(const std::string& sender, const std::string& actorName,
                                       const std::string& message, const CORBA::Exception& exception) {
  // Counts the failure along with writing it, whereas action and sendQuietlyAt count theirs
  // themselves.
  PlatformCounters::failed(exception);
  Output::error("MessageManager.action_synch() CORBA exception: " + CorbaError::describe(exception));
  Output::error("Sender: " + Output::excerpt(sender) + " ActorName: " + Output::excerpt(actorName) +
                " Msg: " + Output::excerpt(message));
}

// The caller owns the returned reference and should take it into a Messenger_var. Failure has two
// forms: nil, with the reason in problem, when there is no root or the object is no Messenger; and
// a CORBA exception when the look-up itself fails, as with NotFound for an unbound name.
Messenger_ptr MessageManager::referenceOf(const std::string& actorName, const char* operation,
                                          Reports reports, std::string* problem) {
  const auto fail = [&](const std::string& text) {
    if (reports == Reports::Written) Output::error(text);
    if (problem != nullptr) *problem = text;
    return Messenger::_nil();
  };
  Messenger_var reference;
  // _retn() hands the reference over to the caller; without it the var would release it on return.
  if (ActorCache::Instance()->get(actorName, reference)) return reference._retn();
  // In-process no name is bound but the local ones, which were found first:
  // the Naming Service's own answer, so every caller treats it as unbound.
  if (PlatformSettings::isInProcess()) throw CosNaming::NamingContext::NotFound();
  if (CORBA::is_nil(root.in())) {
    return fail(std::string("MessageManager.") + operation +
                " cannot reach the Naming Service; the message to " + Output::excerpt(actorName) +
                " is dropped.");
  }
  if (reports == Reports::Written) Output::line("Trying to resolve " + actorName);
  // The output gathered so far is written before a look-up that may have to wait for the Naming
  // Service.
  Output::writeNow();
  const CosNaming::Name path = NamingPath::bindingName(actorName);
  CORBA::Object_var object = CorbaError::retryOnceIfUnreachable([&] { return root->resolve(path); });
  reference = Messenger::_narrow(object.in());
  if (CORBA::is_nil(reference.in())) return fail("IOR was not a Messenger object reference.");
  // Only a reference that passed the nil test is kept, so after a failure the next message looks
  // the name up again.
  ActorCache::Instance()->put(actorName, reference);
  return reference._retn();
}

void MessageManager::forgetIfUnreachable(const std::string& actorName, const CORBA::Exception& exception) {
  // A receiver refused for its certificate is not kept either: the name may
  // lead to the right platform again.
  if (!CorbaError::isUnreachable(exception) &&
      dynamic_cast<const CORBA::NO_PERMISSION*>(&exception) == nullptr)
    return;
  // Other exceptions have returned above and leave the reference and the role in place, so they do
  // not cost the next message a new look-up.
  forgetActor(actorName);
}

}  // namespace tavrin
