#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ActorCache.h"
#include "ActorName.h"
#include "Events.h"
#include "MessageManager.h"
#include "MessengerC.h"
#include "Messenger_i.h"
#include "PlatformCounters.h"
#include "RecordingActor.h"
#include "Servants.h"
#include "UANManager.h"

using namespace tavrin;

// Who is asked to check a message, by whom, and when the message is handed
// over: the message manager's three ways to send, and the servant that takes
// a oneway from another platform. Stand-ins play two roles of the recruiter's
// table and their representatives, so every check and every delivery lands in
// one log, in the order it happened.

namespace {

using namespace std::chrono_literals;
using unit::EventLog;
using unit::Received;
using unit::RecordingActor;
using unit::StdoutCapture;
using Strings = std::vector<std::string>;

// Far longer than any delivery takes; only a lost message reaches it.
constexpr auto kArrives = 5000ms;

const criteria kPingLike{{"start3", "make", "default"}, {}};
const criteria kPongLike{{"A"}, {}};

const char* const kOperator = "OrvelPlatform";
const char* const kPingRole = "pingLike";
const char* const kPongRole = "pongLike";
// The representatives the facade names for the two roles in mode FDM.
const char* const kPingRR = "pingRRFDM";
const char* const kPongRR = "pongRRFDM";

// Local actors: one without a role, a member of each role.
const char* const kPlain = "uan:RoutePlain:localhost:1";
const char* const kPing = "uan:RoutePing:localhost:1";
const char* const kPong = "uan:RoutePong:localhost:1";
// Remote actors, known only through the reference cache: a real servant on a
// member of pongLike, and a probe that records the oneway as it comes off the
// wire and answers role queries with pongLike.
const char* const kFarPong = "uan:RoutePong:elsewhere:1";
const char* const kFarProbe = "uan:RouteProbe:elsewhere:1";
// A sender on another platform, as a servant sees it.
const char* const kFarSender = "uan:RoutePing:elsewhere:1";

const char* const kIntercepted = "MessageManager intercepted a message.";
const char* const kToRepresentative = "MessageManager is sending an event to the role representative...";
const char* const kComplete = "Constraint check is complete.";
const char* const kToReceiver = "MessageManager is sending the message to the receiver MessageManager...";
const char* const kReceived = "MessageManager received the message.";
const char* const kDelivering = "Message is being sent to the actor for processing...";

// What send writes before it hands a message over after the sender-side check.
Strings senderSide(Strings after) {
  Strings lines{kIntercepted, kToRepresentative, kComplete, kToReceiver};
  lines.insert(lines.end(), after.begin(), after.end());
  return lines;
}

// A check event as a representative receives it from checkSender.
Received check(const std::string& representative, const std::string& checkSender, const std::string& receiver,
               const std::string& message, const std::string& sender, const std::string& senderRole,
               const std::string& receiverRole) {
  return {representative, checkSender, Events::check(receiver, message, sender, senderRole, receiverRole),
          true};
}

Received delivered(const std::string& receiver, const std::string& sender, const std::string& message) {
  return {receiver, sender, message, false};
}

Received called(const std::string& receiver, const std::string& sender, const std::string& message) {
  return {receiver, sender, message, true};
}

// Stands in for a Messenger object on another platform: logs each oneway with
// its arguments as they arrive (receiver, sender, tagged message).
// How a probe answers leased_role_answer: with a generation to keep, with
// generation 0, or not at all (a platform from before the operation).
enum class RoleAnswerKind { Kept, PerMessage, Missing };

class WireProbe : public virtual POA_Messenger {
public:
  WireProbe(std::shared_ptr<EventLog> log, std::string role, RoleAnswerKind kind = RoleAnswerKind::PerMessage)
      : log_(std::move(log)), role_(std::move(role)), kind_(kind) {}

  void asynchronous_message(const char* destActor, const char* sender, const char* taggedMessage) override {
    log_->add({destActor, sender, taggedMessage, false});
  }
  char* synchronous_message(const char* destActor, const char* sender, const char* message) override {
    if (std::string(message) == "role") {
      log_->addRoleQuery();
      return CORBA::string_dup(role_.c_str());
    }
    log_->add({destActor, sender, message, true});
    return CORBA::string_dup("probe's answer");
  }
  // A peer from before ordered batches: one asynchronous_message per message.
  void ordered_messages(const char*, CORBA::ULong, CORBA::ULongLong, const OrderedMessages&) override {
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }
  CORBA::ULong ordered_messages_version() override { throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO); }
  char* checked_message(const char*, const char*, const char*) override {
    throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
  }
  char* leased_role_answer(const char* /*destActor*/, RoleAnswerHolder_ptr /*holder*/,
                           CORBA::ULongLong& generation, CORBA::ULong& leaseMs) override {
    if (kind_ == RoleAnswerKind::Missing) throw CORBA::BAD_OPERATION();
    log_->addRoleQuery();
    generation = kind_ == RoleAnswerKind::Kept ? 1 : 0;
    leaseMs = kind_ == RoleAnswerKind::Kept ? 600000 : 0;
    return CORBA::string_dup(role_.c_str());
  }

private:
  std::shared_ptr<EventLog> log_;
  std::string role_;
  const RoleAnswerKind kind_;
};

enum class Entry { Send, SendUnconstrained, Call, Servant };

struct RouteCase {
  const char* name;
  Entry entry;
  std::string sender;
  std::string receiver;
  // For Servant, the tagged message the servant of the local receiver gets.
  std::string message;
  // Checks and deliveries, in the order they happen.
  std::vector<Received> arrivals;
  Strings lines;
  // Neither side is asked for its role (not looked at when false).
  bool asksNoRole;
  // What call returns.
  std::string answer;
  // What the two representatives answer to a check: anything but a refusal
  // lets the message through.
  std::string pingVerdict = "refused";
  std::string pongVerdict = "refused";
};

std::ostream& operator<<(std::ostream& out, const RouteCase& c) { return out << c.name; }

class MessageRouting : public testing::TestWithParam<RouteCase> {
protected:
  MessageRouting() {
    for (const char* name : {kPingRole, kPongRole}) unit::recorderAt(name, log);
    pingRR = &unit::recorderAt(kPingRR, log);
    pongRR = &unit::recorderAt(kPongRR, log);
    // Not a refusal: what a representative answers a propagation it does not
    // take. Delivery follows.
    for (RecordingActor* representative : {pingRR, pongRR}) representative->answerWith("refused");
    unit::recorderAt(kPlain, log);
    unit::recorderAt(kPing, log, kPingLike);
    unit::recorderAt(kPong, log, kPongLike).answerWith("pong's answer");

    RecordingActor& farPong = unit::keep(std::make_unique<RecordingActor>(log, kPongLike));
    farPong.setName(ActorName{kFarPong, "RoutePong", 1});
    ActorCache::Instance()->put(kFarPong, unit::activate(new Messenger_i(&farPong)));
    ActorCache::Instance()->put(kFarProbe, unit::activate(new WireProbe(log, kPongRole)));
    log->clear();  // the joins of the members
  }

  std::string route(const RouteCase& c) {
    MessageManager* manager = MessageManager::Instance();
    switch (c.entry) {
      case Entry::Send:
        manager->send(c.sender, c.receiver, c.message);
        break;
      case Entry::SendUnconstrained:
        manager->sendUnconstrained(c.sender, c.receiver, c.message);
        break;
      case Entry::Call:
        return manager->call(c.sender, c.receiver, c.message);
      case Entry::Servant: {
        Actor* receiver = UANManager::Instance()->getLocalActor(c.receiver);
        EXPECT_NE(nullptr, receiver);
        if (receiver == nullptr) break;
        Messenger_i servant(receiver);
        servant.asynchronous_message(c.receiver.c_str(), c.sender.c_str(), c.message.c_str());
        break;
      }
    }
    return "";
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  RecordingActor* pingRR = nullptr;
  RecordingActor* pongRR = nullptr;
};

// A member's messages to a remote member: the receiver's role is asked once
// while the answer is kept, for every message when the peer keeps nothing
// or predates leased_role_answer; the check sees the role every time. (The
// sender's own role is asked locally once per message: the answer for the
// check tags the message too.)
class RemoteRoleQueries : public MessageRouting {};

TEST_F(RemoteRoleQueries, AreAskedOncePerKeptAnswerAndPerMessageOtherwise) {
  for (const auto& [kind, expectedQueries] :
       {std::pair{RoleAnswerKind::Kept, 3 + 1}, std::pair{RoleAnswerKind::PerMessage, 3 + 3},
        std::pair{RoleAnswerKind::Missing, 3 + 3}}) {
    const std::string receiver = "uan:RouteProbe:" + unit::unique("elsewhere") + ":1";
    ActorCache::Instance()->put(receiver, unit::activate(new WireProbe(log, kPongRole, kind)));
    log->clear();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) MessageManager::Instance()->send(kPing, receiver, "hello");
    EXPECT_TRUE(log->waitFor(delivered(receiver, kPing, "pingLike|hello"), kArrives));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(expectedQueries, log->roleQueries()) << static_cast<int>(kind);
    const Received checked = check(kPingRR, "", receiver, "hello", kPing, kPingRole, kPongRole);
    int checks = 0;
    for (const Received& entry : log->entries()) checks += entry == checked ? 1 : 0;
    EXPECT_EQ(3, checks);
  }
}

// A message that the sender's side refuses never leaves for the receiver's
// platform: the next one, sent after it, is the first to arrive there.
class SenderSideRefusal : public MessageRouting {};

// A counter's reading, as the status and the metrics show it.
double counted(const std::string& family, const std::string& labelValue) {
  for (const PlatformCounters::Reading& found : PlatformCounters::readings(0))
    if (found.family == family && found.labelValue == labelValue) return found.value;
  return -1;
}

TEST_F(SenderSideRefusal, SendsNothingToARemoteReceiver) {
  pingRR->answerWith(Events::refuse("over"));
  const double refusals = counted("tavrin_refusals_total", "check");
  const double deadLetters = counted("tavrin_dead_letters_total", "refused");
  StdoutCapture output;
  const SendResult refused = MessageManager::Instance()->send(kPing, kFarProbe, "hello");
  EXPECT_EQ(SendOutcome::Refused, refused.outcome);
  EXPECT_EQ("over", refused.reason);
  MessageManager::Instance()->sendUnconstrained(kPlain, kFarProbe, "after");
  EXPECT_TRUE(log->waitFor(delivered(kFarProbe, kPlain, "|after"), kArrives));
  EXPECT_EQ((std::vector<Received>{check(kPingRR, "", kFarProbe, "hello", kPing, kPingRole, kPongRole),
                                   delivered(kFarProbe, kPlain, "|after")}),
            log->entries());
  EXPECT_EQ(Strings({kIntercepted, kToRepresentative, kComplete, "Message is refused by pingRRFDM: over"}),
            output.lines());
  // Counted as a check's refusal and as a dead letter.
  EXPECT_EQ(refusals + 1, counted("tavrin_refusals_total", "check"));
  EXPECT_EQ(deadLetters + 1, counted("tavrin_dead_letters_total", "refused"));
}

TEST_P(MessageRouting, ChecksAndDeliversInOrder) {
  const RouteCase& c = GetParam();
  ASSERT_FALSE(c.arrivals.empty());
  pingRR->answerWith(c.pingVerdict);
  pongRR->answerWith(c.pongVerdict);
  StdoutCapture output;
  testing::internal::CaptureStderr();
  const std::string answer = route(c);
  // The delivery comes last; through a reference it may come on another thread.
  const bool arrived = log->waitFor(c.arrivals.back(), kArrives);
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(arrived) << "no " << c.arrivals.back();
  EXPECT_EQ(c.arrivals, log->entries());
  EXPECT_EQ(c.lines, output.lines());
  EXPECT_EQ(c.answer, answer);
  if (c.asksNoRole) {
    EXPECT_EQ(0, log->roleQueries());
  }
  EXPECT_EQ("", errors);
}

std::string caseName(const testing::TestParamInfo<RouteCase>& info) { return info.param.name; }

// The message manager. The tables are built in functions, which gtest calls
// once static initialisation is over and the Events texts exist.
std::vector<RouteCase> routerCases() {
  return {
      // Local receivers.
      {"ConsoleToLocalMember",
       Entry::Send,
       kOperator,
       kPong,
       "start",
       {delivered(kPong, kOperator, "start")},
       {kIntercepted, kReceived, kDelivering},
       true,
       ""},
      {"NoRoleToLocalMember",
       Entry::Send,
       kPlain,
       kPong,
       "hello",
       {check(kPongRR, "", kPong, "hello", kPlain, "", kPongRole), delivered(kPong, kPlain, "hello")},
       {kIntercepted, kReceived, kComplete, kDelivering},
       false,
       ""},
      {"MemberToLocalMember",
       Entry::Send,
       kPing,
       kPong,
       "hello",
       {check(kPingRR, "", kPong, "hello", kPing, kPingRole, kPongRole),
        check(kPongRR, "", kPong, "hello", kPing, kPingRole, kPongRole), delivered(kPong, kPing, "hello")},
       senderSide({kReceived, kComplete, kDelivering}),
       false,
       ""},
      {"MemberToLocalNoRole",
       Entry::Send,
       kPing,
       kPlain,
       "hello",
       {check(kPingRR, "", kPlain, "hello", kPing, kPingRole, ""), delivered(kPlain, kPing, "hello")},
       senderSide({kReceived, kDelivering}),
       false,
       ""},
      {"EmptySenderToLocalMember",
       Entry::Send,
       "",
       kPong,
       "hello",
       {check(kPongRR, "", kPong, "hello", "", "", kPongRole), delivered(kPong, "", "hello")},
       {kIntercepted, kReceived, kComplete, kDelivering},
       false,
       ""},
      {"UnconstrainedMemberToLocalMember",
       Entry::SendUnconstrained,
       kPing,
       kPong,
       "hello",
       {check(kPongRR, "", kPong, "hello", kPing, kPingRole, kPongRole), delivered(kPong, kPing, "hello")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},
      {"CallMemberToLocalMember",
       Entry::Call,
       kPing,
       kPong,
       "hello",
       {called(kPong, kPing, "hello")},
       {},
       true,
       "pong's answer"},

      // Remote receivers: the oneway as it leaves this platform.
      {"MemberToRemoteTagsTheSenderRole",
       Entry::Send,
       kPing,
       kFarProbe,
       "hello",
       {check(kPingRR, "", kFarProbe, "hello", kPing, kPingRole, kPongRole),
        delivered(kFarProbe, kPing, "pingLike|hello")},
       senderSide({}),
       false,
       ""},
      {"NoRoleToRemoteTagsAnEmptyRole",
       Entry::Send,
       kPlain,
       kFarProbe,
       "update|weather|good",
       {delivered(kFarProbe, kPlain, "|update|weather|good")},
       {kIntercepted},
       false,
       ""},
      {"ConsoleToRemote",
       Entry::Send,
       kOperator,
       kFarProbe,
       "start",
       {delivered(kFarProbe, kOperator, "|start")},
       {kIntercepted},
       true,
       ""},
      {"EmptySenderToRemote",
       Entry::Send,
       "",
       kFarProbe,
       "hello",
       {delivered(kFarProbe, "", "|hello")},
       {kIntercepted},
       true,
       ""},
      {"UnconstrainedMemberToRemote",
       Entry::SendUnconstrained,
       kPing,
       kFarProbe,
       "hello",
       {delivered(kFarProbe, kPing, "pingLike|hello")},
       {},
       false,
       ""},
      {"CallMemberToRemote",
       Entry::Call,
       kPing,
       kFarProbe,
       "hello",
       {called(kFarProbe, kPing, "hello")},
       {},
       true,
       "probe's answer"},

      // Remote receivers through a real servant: the receiver side is checked
      // where the receiver lives, by the receiver.
      {"MemberToRemoteMember",
       Entry::Send,
       kPing,
       kFarPong,
       "hello",
       {check(kPingRR, "", kFarPong, "hello", kPing, kPingRole, kPongRole),
        check(kPongRR, kFarPong, kFarPong, "hello", kPing, kPingRole, kPongRole),
        delivered(kFarPong, kPing, "hello")},
       senderSide({kReceived, kComplete, kDelivering}),
       false,
       ""},
      {"NoRoleToRemoteMemberKeepsTheBars",
       Entry::Send,
       kPlain,
       kFarPong,
       "update|weather|good",
       {check(kPongRR, kFarPong, kFarPong, "update|weather|good", kPlain, "", kPongRole),
        delivered(kFarPong, kPlain, "update|weather|good")},
       {kIntercepted, kReceived, kComplete, kDelivering},
       false,
       ""},
      {"ConsoleToRemoteMember",
       Entry::Send,
       kOperator,
       kFarPong,
       "start",
       {delivered(kFarPong, kOperator, "start")},
       {kIntercepted, kReceived, kDelivering},
       true,
       ""},
      {"UnconstrainedMemberToRemoteMember",
       Entry::SendUnconstrained,
       kPing,
       kFarPong,
       "hello",
       {check(kPongRR, kFarPong, kFarPong, "hello", kPing, kPingRole, kPongRole),
        delivered(kFarPong, kPing, "hello")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},

      // A check that answers the refusal verdict stops the message where it
      // is made: on the sender's side nothing is delivered, on the
      // receiver's side no handler runs. A call is never checked.
      {"SenderSideRefusalDeliversNothing",
       Entry::Send,
       kPing,
       kPong,
       "hello",
       {check(kPingRR, "", kPong, "hello", kPing, kPingRole, kPongRole)},
       {kIntercepted, kToRepresentative, kComplete, "Message is refused by pingRRFDM: over"},
       false,
       "",
       Events::refuse("over")},
      {"ReceiverSideRefusalRunsNoHandler",
       Entry::Send,
       kPing,
       kPong,
       "hello",
       {check(kPingRR, "", kPong, "hello", kPing, kPingRole, kPongRole),
        check(kPongRR, "", kPong, "hello", kPing, kPingRole, kPongRole)},
       senderSide({kReceived, kComplete, "Message is refused by pongRRFDM."}),
       false,
       "",
       "refused",
       Events::refuse()},
      {"UnconstrainedRefusedByTheReceiverSide",
       Entry::SendUnconstrained,
       kPing,
       kPong,
       "hello",
       {check(kPongRR, "", kPong, "hello", kPing, kPingRole, kPongRole)},
       {kReceived, kComplete, "Message is refused by pongRRFDM: busy"},
       false,
       "",
       "refused",
       Events::refuse("busy")},
      {"UnconstrainedIsNotAskedTheSenderSidesVerdict",
       Entry::SendUnconstrained,
       kPing,
       kPong,
       "hello",
       {check(kPongRR, "", kPong, "hello", kPing, kPingRole, kPongRole), delivered(kPong, kPing, "hello")},
       {kReceived, kComplete, kDelivering},
       false,
       "",
       Events::refuse("over")},
      {"CallIsNotChecked",
       Entry::Call,
       kPing,
       kPong,
       "hello",
       {called(kPong, kPing, "hello")},
       {},
       true,
       "pong's answer",
       Events::refuse("over"),
       Events::refuse("over")},
      // The reason is a representative's text: written as an excerpt.
      {"TheReasonIsWrittenAsAnExcerpt",
       Entry::Send,
       kPlain,
       kPong,
       "hello",
       {check(kPongRR, "", kPong, "hello", kPlain, "", kPongRole)},
       {kIntercepted, kReceived, kComplete, "Message is refused by pongRRFDM: two\\x0alines"},
       false,
       "",
       "refused",
       Events::refuse("two\nlines")},
  };
}

INSTANTIATE_TEST_SUITE_P(Router, MessageRouting, testing::ValuesIn(routerCases()), caseName);

// The servant of a local actor, called as the ORB calls it for a oneway from
// another platform.
std::vector<RouteCase> servantCases() {
  return {
      {"OperatorToMember",
       Entry::Servant,
       kOperator,
       kPong,
       "|start",
       {delivered(kPong, kOperator, "start")},
       {kReceived, kDelivering},
       false,
       ""},
      {"RemoteMemberToMember",
       Entry::Servant,
       kFarSender,
       kPong,
       "pingLike|hello",
       {check(kPongRR, kPong, kPong, "hello", kFarSender, kPingRole, kPongRole),
        delivered(kPong, kFarSender, "hello")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},
      {"RemoteNoRoleToMember",
       Entry::Servant,
       kFarSender,
       kPong,
       "|hello",
       {check(kPongRR, kPong, kPong, "hello", kFarSender, "", kPongRole),
        delivered(kPong, kFarSender, "hello")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},
      {"EmptySenderIgnoresTheTag",
       Entry::Servant,
       "",
       kPong,
       "pingLike|hello",
       {check(kPongRR, kPong, kPong, "hello", "", "", kPongRole), delivered(kPong, "", "hello")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},
      {"RemoteMemberToNoRole",
       Entry::Servant,
       kFarSender,
       kPlain,
       "pingLike|hello",
       {delivered(kPlain, kFarSender, "hello")},
       {kReceived, kDelivering},
       false,
       ""},
      {"BarsAfterTheFirstStayInTheMessage",
       Entry::Servant,
       kFarSender,
       kPong,
       "pingLike|update|weather|good",
       {check(kPongRR, kPong, kPong, "update|weather|good", kFarSender, kPingRole, kPongRole),
        delivered(kPong, kFarSender, "update|weather|good")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},
      {"RoleAndBarOnlyIsAnEmptyMessage",
       Entry::Servant,
       kFarSender,
       kPong,
       "pingLike|",
       {check(kPongRR, kPong, kPong, "", kFarSender, kPingRole, kPongRole), delivered(kPong, kFarSender, "")},
       {kReceived, kComplete, kDelivering},
       false,
       ""},
      {"RefusedByTheReceiverSideRunsNoHandler",
       Entry::Servant,
       kFarSender,
       kPong,
       "pingLike|hello",
       {check(kPongRR, kPong, kPong, "hello", kFarSender, kPingRole, kPongRole)},
       {kReceived, kComplete, "Message is refused by pongRRFDM: over"},
       false,
       "",
       "refused",
       Events::refuse("over")},
  };
}

INSTANTIATE_TEST_SUITE_P(Servant, MessageRouting, testing::ValuesIn(servantCases()), caseName);

}  // namespace
