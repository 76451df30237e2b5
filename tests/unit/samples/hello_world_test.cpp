/*
 * Exercises the Hello World sample: the printer, the senders, their roles and the role
 * representatives. The parties under test are real objects, while recorders take the places of
 * those they send to and write into a shared log, so that the order of messages between different
 * receivers can be compared. Checks reach a role or representative as synchronous messages and
 * lead to an ask to the coordinator representative and, at the printer's side, to a repeat
 * command. Actors that contact each other while being named must be created in that order. The
 * last tests deliver greetings through the message manager, two of them on interleaved threads.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Events.h"
#include "HelloWorldPrinter.h"
#include "HelloWorldPrinterRRFDM.h"
#include "HelloWorldPrinterRole.h"
#include "HelloWorldSender.h"
#include "HelloWorldSenderRRFDM.h"
#include "HelloWorldSenderRole.h"
#include "HelloWorldSenderType1RRFDM.h"
#include "HelloWorldSenderType1Role.h"
#include "HelloWorldSenderType2RRFDM.h"
#include "HelloWorldSenderType2Role.h"
#include "MessageManager.h"
#include "OrvelPlatform.h"
#include "PlatformSettings.h"
#include "RecordingActor.h"

using namespace tavrin;
using namespace tavrin::samples;

namespace {

using unit::adopt;
using unit::Event;
using unit::EventLog;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;
using EventList = std::vector<Event>;

const char* const kCR = "uan:CRFDM:localhost:1";
const char* const kPrinterRole = "HelloWorldPrinterRole";
const char* const kType1 = "HelloWorldSenderType1Role";
const char* const kType2 = "HelloWorldSenderType2Role";

// For type 1 this builds the same text as kType1, so that tests running over both types can form
// the names they expect.
std::string typeRole(int type) { return "HelloWorldSenderType" + std::to_string(type) + "Role"; }
std::string typeRR(int type) { return "HelloWorldSenderType" + std::to_string(type) + "RRFDM"; }

// ------------------------------------------------------------ printer checks

enum class Qos { Untouched, High, Low };

// One row of the repetition rule: the role of the greeting's sender, the printer role's service
// level, and the commands the printer must then get. An empty list means that the rule decides
// nothing.
struct RepetitionCase {
  const char* name;
  const char* senderRole;
  Qos qos;
  Strings toPrinter;
};

// GoogleTest uses this to show the parameter by its name; without it a failing case would be shown
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const RepetitionCase& c) { return out << c.name; }

// The printer role and its representative decide the printer's repetition
// with the same rule; a recorder stands in for the printer and another for
// the coordinator representative.
class PrinterRepetition : public testing::TestWithParam<RepetitionCase> {
protected:
  std::string checkOf(const RepetitionCase& c, const std::string& message = "printHelloWorld") {
    return Events::check(printer.uan(), message, "uan:HelloWorldSender:first:1", c.senderRole, kPrinterRole);
  }
  std::string askOf(const RepetitionCase& c, const std::string& message) {
    return Events::ask(kPrinterRole, message, "parameters", c.senderRole, kPrinterRole);
  }
  // Role and representative send the same messages in opposite order. For a type 1 sender at low
  // level, asking first gives the ask and then setRepeatFalse; otherwise the command comes before
  // the ask.
  EventList expected(const RepetitionCase& c, bool askFirst, const std::string& message = "printHelloWorld") {
    EventList events;
    if (askFirst) events.emplace_back(kCR, askOf(c, message));
    for (const std::string& command : c.toPrinter) events.emplace_back(printer.uan(), command);
    if (!askFirst) events.emplace_back(kCR, askOf(c, message));
    return events;
  }
  // Messages whose bars a check must not take for the bars between its
  // fields.
  static Strings barredMessages() { return {"order|A1|3", "setWeather|good", "|", "printHelloWorld|", "||"}; }
  static const char* level(Qos qos) { return qos == Qos::High ? "high" : "low"; }
  static void setLevel(HelloWorldPrinterRole& role, const RepetitionCase& c) {
    // The role's level changes only through a registered representative.
    StdoutCapture quiet;
    RecordingActor& representative = recorderAt(unique("UnitPrinterRR"), std::make_shared<EventLog>());
    role.handle_synch("", Events::registerName(representative.uan()));
    // For Untouched nothing is sent, so the role keeps the level it was constructed with.
    if (c.qos != Qos::Untouched) role.handle_synch("", Events::setQoSLevel(level(c.qos)));
  }
  static void setLevel(HelloWorldPrinterRRFDM& representative, const RepetitionCase& c) {
    StdoutCapture quiet;
    // The representative has no role here to update it, so the helper sends it the update
    // directly, under the lock that an update needs.
    if (c.qos != Qos::Untouched)
      unit::updateUnderLock(representative, Events::update("qosLevel", level(c.qos)));
  }

  // Must be declared before the two recorders: members are initialised in order of declaration,
  // and both take this log.
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  RecordingActor& cr = recorderAt(kCR, log);
  RecordingActor& printer = recorderAt(unique("uan:UnitPrinter:second:1"), log);
};

TEST_P(PrinterRepetition, RepresentativeAsksThenTellsThePrinter) {
  const RepetitionCase& c = GetParam();
  HelloWorldPrinterRRFDM representative;
  setLevel(representative, c);
  // Capturing starts after the level is set, so the output examined belongs to the check alone.
  StdoutCapture output;
  EXPECT_EQ("", representative.handle_synch("", checkOf(c)));
  EXPECT_EQ(expected(c, true), log->events());
  EXPECT_EQ("HelloWorldPrinterRRFDM is checking the constraints...", output.lines().back());
}

TEST_P(PrinterRepetition, RepresentativeReadsTheSenderRoleAfterAMessageWithBars) {
  const RepetitionCase& c = GetParam();
  HelloWorldPrinterRRFDM representative;
  setLevel(representative, c);
  for (const std::string& message : barredMessages()) {
    // The log and the representative serve all messages of the loop, so events of the previous
    // message have to go before the next comparison.
    log->clear();
    StdoutCapture quiet;
    // With a message like "order|A1|3" a plain split at the bars would take a part of the message
    // for the sender role. The rule would then find no known role, and the command expected for
    // type 1 or type 2 would be absent.
    EXPECT_EQ("", representative.handle_synch("", checkOf(c, message)));
    EXPECT_EQ(expected(c, true, message), log->events()) << message;
  }
}

TEST_P(PrinterRepetition, RoleReadsTheSenderRoleAfterAMessageWithBars) {
  const RepetitionCase& c = GetParam();
  HelloWorldPrinterRole role;
  setLevel(role, c);
  for (const std::string& message : barredMessages()) {
    log->clear();
    StdoutCapture quiet;
    // The same messages as for the representative, but the role sends its command before the ask,
    // hence the false in the comparison.
    EXPECT_EQ("", role.handle_synch("", checkOf(c, message)));
    EXPECT_EQ(expected(c, false, message), log->events()) << message;
  }
}

TEST_P(PrinterRepetition, RoleTellsThePrinterThenAsks) {
  const RepetitionCase& c = GetParam();
  HelloWorldPrinterRole role;
  setLevel(role, c);
  StdoutCapture output;
  EXPECT_EQ("", role.handle_synch("", checkOf(c)));
  EXPECT_EQ(expected(c, false), log->events());
  EXPECT_EQ(Strings{kPrinterRole}, output.lines());
}

// A type 1 greeting is repeated at high level alone, a type 2 greeting at both levels. Another
// role, none, or the right name with a different first letter gives no command, though the ask is
// still expected.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterRepetition,
    testing::Values(RepetitionCase{"Type1BeforeAnyLevel", kType1, Qos::Untouched, {"setRepeatFalse"}},
                    RepetitionCase{"Type1Low", kType1, Qos::Low, {"setRepeatFalse"}},
                    RepetitionCase{"Type1High", kType1, Qos::High, {"setRepeatTrue"}},
                    RepetitionCase{"Type2Low", kType2, Qos::Low, {"setRepeatTrue"}},
                    RepetitionCase{"Type2High", kType2, Qos::High, {"setRepeatTrue"}},
                    RepetitionCase{"OtherRole", "PongRole", Qos::High, {}},
                    RepetitionCase{"NoSenderRole", "", Qos::High, {}},
                    RepetitionCase{"Type1NameCase", "helloWorldSenderType1Role", Qos::High, {}}),
    [](const testing::TestParamInfo<RepetitionCase>& info) { return std::string(info.param.name); });

// The printer role under its real name with the real representative, which
// registers with it while it is named.
class PrinterQos : public testing::Test {
protected:
  // Declared before the representative, which registers with the role of this name while it is
  // itself being named and so needs the role in place.
  HelloWorldPrinterRole& role = adopt(std::make_unique<HelloWorldPrinterRole>(), kPrinterRole);
  HelloWorldPrinterRRFDM& representative =
      adopt(std::make_unique<HelloWorldPrinterRRFDM>(), unique("UnitPrinterRRFDM"));
};

TEST_F(PrinterQos, OnlyHighSetsTheLevelInRoleAndRepresentative) {
  ASSERT_EQ(Strings{representative.uan()}, role.getRepresentatives());
  EXPECT_FALSE(role.getQosLevel());
  EXPECT_FALSE(representative.getQosLevel());
  // The rows run in order on the same pair of objects. Each value that is not "high" follows a
  // "high", so that every false shows a level that was really lowered and not one that was low
  // already.
  const struct {
    const char* request;
    bool high;
  } cases[] = {{"setQoSLevel|high", true}, {"setQoSLevel|HIGH", false}, {"setQoSLevel|high", true},
               {"setQoSLevel|low", false}, {"setQoSLevel|high", true},  {"setQoSLevel|", false},
               {"setQoSLevel|high", true}, {"setQoSLevel", false}};
  for (const auto& c : cases) {
    StdoutCapture quiet;
    EXPECT_EQ("", role.handle_synch("", c.request));
    EXPECT_EQ(c.high, role.getQosLevel()) << c.request;
    // The role updates its representative before it answers, so both can be compared as soon as
    // the call returns. The lock taken for the update has to be released by then as well.
    EXPECT_EQ(c.high, representative.getQosLevel()) << c.request;
    EXPECT_FALSE(representative.isLocked());
  }
}

TEST_F(PrinterQos, RoleLineHasNoEndRepresentativeLineHasOne) {
  StdoutCapture output;
  role.handle_synch("", "setQoSLevel|high");
  // The role's text has no line end, so the representative's text follows on the same line. The
  // two also differ in the case of one letter, QosLevel against QoSLevel, and the comparison
  // depends on both details.
  EXPECT_NE(std::string::npos,
            output.text().find("Sending updates...\nQosLevel set to highQoSLevel set to high\n"
                               "Unlocking RR's...\n"))
      << output.text();
}

TEST(PrinterQosAlone, RoleWithoutRepresentativeKeepsItsLevel) {
  HelloWorldPrinterRole role;
  StdoutCapture quiet;
  role.handle_synch("", "setQoSLevel|high");
  // The level is changed as part of updating representatives; with none registered the request is
  // answered but the level stays low.
  EXPECT_FALSE(role.getQosLevel());
}

TEST(PrinterQosAlone, AsynchronousMessagesToThePrinterRoleAndRepresentativeDoNothing) {
  auto log = std::make_shared<EventLog>();
  recorderAt(kCR, log);
  // Recorders stand at both addresses a reaction might go to, so the empty log at the end means
  // that nothing was passed on.
  recorderAt(kPrinterRole, log);
  HelloWorldPrinterRole role;
  HelloWorldPrinterRRFDM representative;
  StdoutCapture output;
  // These texts include ones that have an effect when sent synchronously, such as the level
  // request and the update. Through handle() they must change nothing and print nothing.
  for (const char* message : {"setQoSLevel|high", "setWeather|good", "update|qosLevel|high", "hi"}) {
    role.handle("x", message);
    representative.handle("x", message);
  }
  EXPECT_EQ("", output.text());
  EXPECT_FALSE(role.getQosLevel());
  EXPECT_FALSE(representative.getQosLevel());
  EXPECT_TRUE(log->events().empty());
}

// ------------------------------------------------------------ sender weather

// A sender role under its real name with its real representative, which
// registers with it while it is named; a recorder takes the asks.
class SenderWeather : public testing::TestWithParam<int> {
protected:
  // Returns the base type, so that the tests run unchanged for both sender types and the parameter
  // picks the class.
  static std::unique_ptr<HelloWorldSenderRole> makeRole(int type) {
    if (type == 1) return std::make_unique<HelloWorldSenderType1Role>();
    return std::make_unique<HelloWorldSenderType2Role>();
  }
  static std::unique_ptr<HelloWorldSenderRRFDM> makeRepresentative(int type) {
    if (type == 1) return std::make_unique<HelloWorldSenderType1RRFDM>();
    return std::make_unique<HelloWorldSenderType2RRFDM>();
  }
  // For type 2 and "good" this gives "Send Hello World Type 2 in good weather."
  std::string verdict(const std::string& weather) const {
    return "Send Hello World Type " + std::to_string(type) + " in " + weather + " weather.";
  }
  std::string askOf(const std::string& message = "printHelloWorld") const {
    return Events::ask(typeRole(type), message, "parameters", typeRole(type), kPrinterRole);
  }
  std::string check(const std::string& message = "printHelloWorld") const {
    return Events::check("uan:HelloWorldPrinter:second:1", message, "uan:HelloWorldSender:first:1",
                         typeRole(type), kPrinterRole);
  }

  // The order of these members matters: the type is read by the initialisers below it, the log by
  // the recorder, and the role must have its name before the representative registers with it.
  const int type = GetParam();
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  RecordingActor& cr = recorderAt(kCR, log);
  HelloWorldSenderRole& role = adopt(makeRole(type), typeRole(type));
  HelloWorldSenderRRFDM& representative = adopt(makeRepresentative(type), unique("UnitSenderRR"));
};

TEST_P(SenderWeather, RoleNormalisesTheWeatherItSynchronises) {
  ASSERT_EQ(Strings{representative.uan()}, role.getRepresentatives());
  // Exactly "good" and "bad" are kept, and anything else becomes "normal", "Good" included. Of
  // "bad|x" just the part up to the next bar is read, so it counts as "bad".
  const struct {
    const char* message;
    const char* stored;
  } cases[] = {{"setWeather|good", "good"}, {"setWeather|sunny", "normal"}, {"setWeather|bad", "bad"},
               {"setWeather|", "normal"},   {"setWeather|bad|x", "bad"},    {"setWeather|Good", "normal"},
               {"setWeather|good", "good"}, {"setWeather", "normal"}};
  for (const auto& c : cases) {
    StdoutCapture output;
    role.handle("x", c.message);
    EXPECT_EQ(c.stored, role.getWeather()) << c.message;
    EXPECT_EQ(c.stored, representative.getWeather()) << c.message;
    // The printed order shows the sequence of a change: lock the representatives, set the role's
    // own weather, update the representative, unlock. Both lines already carry the normalised
    // value.
    EXPECT_EQ((Strings{"Updating role state", "Locking RR's...", "Sending updates...",
                       typeRole(type) + " weather set to " + c.stored,
                       typeRR(type) + " weather set to " + c.stored, "Unlocking RR's..."}),
              output.lines());
  }
}

TEST_P(SenderWeather, RepresentativeForwardsTheWeatherUnchanged) {
  // Sent to the representative, the weather skips the role's normalising: "sunny" is stored as
  // "sunny" in both, where the role would have stored "normal". Text after a further bar is still
  // cut off.
  const struct {
    const char* message;
    const char* stored;
  } cases[] = {{"setWeather|sunny", "sunny"}, {"setWeather|good", "good"}, {"setWeather|bad|x", "bad"},
               {"setWeather|", ""},           {"setWeather|Good", "Good"}, {"setWeather", ""}};
  for (const auto& c : cases) {
    StdoutCapture quiet;
    representative.handle("x", c.message);
    EXPECT_EQ(c.stored, representative.getWeather()) << c.message;
    EXPECT_EQ(c.stored, role.getWeather()) << c.message;
  }
}

TEST_P(SenderWeather, ChecksPrintTheVerdictOfTheWeather) {
  const struct {
    const char* setWeather;  // sent to the representative, so stored as it is
    const char* verdict;
  } cases[] = {{nullptr, "normal"},
               {"setWeather|good", "good"},
               {"setWeather|bad", "bad"},
               {"setWeather|sunny", "normal"},
               {"setWeather|", "normal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setWeather ? c.setWeather : "initial weather");
    if (c.setWeather) {
      StdoutCapture quiet;
      representative.handle("x", c.setWeather);
    }
    // Drops the asks of the previous row, so that the two expected below belong to this one.
    log->clear();

    StdoutCapture atRole;
    EXPECT_EQ("", role.handle_synch("", check()));
    Strings roleLines{typeRole(type)};
    // The type 2 role prints one line more than the type 1 role, between its name and the verdict.
    if (type == 2) roleLines.push_back(typeRole(type) + " constraints done.");
    roleLines.push_back(verdict(c.verdict));
    EXPECT_EQ(roleLines, atRole.lines());

    StdoutCapture atRepresentative;
    // The representative got the same weather as the role and must reach the same verdict, though
    // it announces the ask and the check in its own lines.
    EXPECT_EQ("", representative.handle_synch("", check()));
    EXPECT_EQ((Strings{"Role representative is sending an \"ask\" event to the coordinator "
                       "representative...",
                       typeRR(type) + " is checking the constraints...", verdict(c.verdict)}),
              atRepresentative.lines());

    // One ask comes from the role and an equal one from its representative. The weather affects
    // the printed verdict but not the ask, which goes out for "bad" too.
    EXPECT_EQ((EventList{{kCR, askOf()}, {kCR, askOf()}}), log->events());
  }
}

// The coordinator representative decides on the roles of the ask: after a
// message with bars they must still be the sender's and the printer's.
TEST_P(SenderWeather, AChecksAskCarriesTheMessageWholeAndTheRoles) {
  for (const std::string message : {"setWeather|good", "order|A1|3", "|", "printHelloWorld|"}) {
    log->clear();
    StdoutCapture quiet;
    EXPECT_EQ("", role.handle_synch("", check(message)));
    EXPECT_EQ("", representative.handle_synch("", check(message)));
    EXPECT_EQ((EventList{{kCR, askOf(message)}, {kCR, askOf(message)}}), log->events()) << message;
  }
}

TEST_P(SenderWeather, OtherAsynchronousMessages) {
  StdoutCapture toRole;
  role.handle("x", "hello");
  // A role reports an asynchronous message it does not know, with sender and text; the
  // representative below stays silent.
  EXPECT_EQ("This should never be seen! x hello\n", toRole.text());

  StdoutCapture toRepresentative;
  representative.handle("x", "hello");
  // Updates take effect as synchronous messages under a lock. Sent this way it is ignored, and the
  // weather of both stays as it was.
  representative.handle("x", "update|weather|good");
  EXPECT_EQ("", toRepresentative.text());
  EXPECT_EQ("", role.getWeather());
  EXPECT_EQ("", representative.getWeather());
  EXPECT_TRUE(log->events().empty());
}

INSTANTIATE_TEST_SUITE_P(Types, SenderWeather, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Type" + std::to_string(info.param);
                         });

// ------------------------------------------------------------------- sender

// Recorders stand in for the two sender roles, their representatives and the
// printer the sender greets, all in one log.
class SenderRoles : public testing::Test {
protected:
  void SetUp() override {
    // All addresses must be occupied before a sender is created, because naming the sender already
    // sends a message to its role.
    for (const std::string& name :
         {typeRole(1), typeRole(2), typeRR(1), typeRR(2), std::string(HelloWorldSender::kPrinter)})
      recorderAt(name, log);
  }

  HelloWorldSender& newSender() {
    HelloWorldSender& sender =
        adopt(std::make_unique<HelloWorldSender>(), unique("UnitHelloWorldSender"), false);
    // Naming has logged the sender's join, which is dropped here so that tests see just what their
    // own messages cause.
    log->clear();
    return sender;
  }
  // The representative of the sender's role gets the check first, and then the printer gets the
  // greeting. The check leaves the printer's role open, as its last argument shows.
  EventList greeting(const HelloWorldSender& sender, int type) const {
    return {{typeRR(type),
             Events::check(HelloWorldSender::kPrinter, "printHelloWorld", sender.uan(), typeRole(type), "")},
            {HelloWorldSender::kPrinter, "printHelloWorld"}};
  }
  // A change of role is two messages in this order: leave the old role, then join the new one.
  EventList moves(const HelloWorldSender& sender, int from, int to) const {
    return {{typeRole(from), "leave|" + sender.uan()}, {typeRole(to), "join|" + sender.uan()}};
  }
  // The first list is taken by value, so the caller's list stays unchanged while the copy is
  // extended and returned.
  static EventList concat(EventList a, const EventList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(SenderRoles, NamingJoinsTheType1Role) {
  // Created directly and not with newSender(), which would clear the very join event that is
  // examined here.
  HelloWorldSender& sender =
      adopt(std::make_unique<HelloWorldSender>(), unique("UnitHelloWorldSender"), false);
  EXPECT_EQ((EventList{{kType1, "join|" + sender.uan()}}), log->events());
  EXPECT_EQ(kType1, sender.getRole());
}

TEST_F(SenderRoles, StartGreetsThePrinterCheckedByTheType1Representative) {
  HelloWorldSender& sender = newSender();
  StdoutCapture output;
  sender.handle("OrvelPlatform", "start");
  EXPECT_EQ(greeting(sender, 1), log->events());
  EXPECT_EQ((Strings{"Actor", "HelloWorldSender actor sending a message..."}),
            output.linesStartingWith({"Actor", "HelloWorldSender"}));
  const std::vector<unit::Received> got = log->entries();
  // The last entry is the greeting itself: sent asynchronously, and in the name of the sender and
  // not of the platform that started it.
  EXPECT_FALSE(got.back().synchronous);
  EXPECT_EQ(sender.uan(), got.back().sender);
}

TEST_F(SenderRoles, TwoAndOneMoveBetweenTheRolesWithoutGreeting) {
  HelloWorldSender& sender = newSender();
  StdoutCapture output;
  sender.handle("OrvelPlatform", "two");
  EXPECT_EQ(kType2, sender.getRole());
  sender.handle("OrvelPlatform", "two");
  sender.handle("OrvelPlatform", "one");
  EXPECT_EQ(kType1, sender.getRole());
  // Three messages cause two moves, because the second "two" finds the sender in the type 2 role
  // already.
  EXPECT_EQ(concat(moves(sender, 1, 2), moves(sender, 2, 1)), log->events());
  EXPECT_EQ(Strings(3, "Actor"), output.linesStartingWith({"Actor", "HelloWorldSender"}));
}

TEST_F(SenderRoles, AfterTwoStartIsCheckedByTheType2Representative) {
  HelloWorldSender& sender = newSender();
  sender.handle("OrvelPlatform", "two");
  // Removes the leave and join caused by "two", so that the greeting alone is compared.
  log->clear();
  sender.handle("OrvelPlatform", "start");
  EXPECT_EQ(greeting(sender, 2), log->events());
}

TEST_F(SenderRoles, StartType2TwiceChangesRoleOnceAndGreetsTwice) {
  HelloWorldSender& sender = newSender();
  StdoutCapture output;
  sender.handle("OrvelPlatform", "startType2");
  sender.handle("OrvelPlatform", "startType2");
  // Six events: leave and join once, then a check and a greeting for each of the two messages. The
  // second message finds the role already changed and goes straight to greeting.
  EXPECT_EQ(concat(concat(moves(sender, 1, 2), greeting(sender, 2)), greeting(sender, 2)), log->events());
  EXPECT_EQ((Strings{"Actor", "HelloWorldSender actor sending a message...", "Actor",
                     "HelloWorldSender actor sending a message..."}),
            output.linesStartingWith({"Actor", "HelloWorldSender"}));
}

TEST_F(SenderRoles, OtherTextsAreIgnoredAfterTheActorLine) {
  HelloWorldSender& sender = newSender();
  StdoutCapture output;
  // Commands must match exactly: capitals or a trailing space make a text unknown. The line
  // "Actor" is still printed for each, and neither a message nor a change of role follows.
  for (const char* message : {"START", "start ", "", "printHelloWorld"})
    sender.handle("OrvelPlatform", message);
  EXPECT_EQ(Strings(4, "Actor"), output.lines());
  EXPECT_TRUE(log->events().empty());
  EXPECT_EQ(kType1, sender.getRole());
}

// ------------------------------------------------------------------ printer

struct PrintCase {
  const char* name;
  const char* repeatCommand;  // null: the initial setting
  bool commandSynchronous;
  bool printSynchronous;
  // The number of "Hello World!" lines that a single print message must produce.
  int greetings;
};

std::ostream& operator<<(std::ostream& out, const PrintCase& c) { return out << c.name; }

class PrinterRepeat : public testing::TestWithParam<PrintCase> {};

TEST_P(PrinterRepeat, EitherHandlerSetsAndPrints) {
  const PrintCase& c = GetParam();
  // The printer contacts its role while it is being named, so a recorder has to stand there first.
  // Its log is not examined.
  recorderAt(kPrinterRole, std::make_shared<EventLog>());
  HelloWorldPrinter& printer =
      adopt(std::make_unique<HelloWorldPrinter>(), unique("UnitHelloWorldPrinter"), false);

  if (c.repeatCommand) {
    const bool on = std::string(c.repeatCommand) == "setRepeatTrue";
    Strings expected{printer.uan() + (on ? " : repeat set to true." : " : repeat set to false.")};
    // The asynchronous handler prints "Actor" before it acts and the synchronous one does not, so
    // the expected output depends on the way the message is sent.
    if (!c.commandSynchronous) expected.insert(expected.begin(), "Actor");
    // This capture ends with the block, which keeps the output of the command apart from the
    // output of the print below.
    StdoutCapture output;
    if (c.commandSynchronous)
      EXPECT_EQ("", printer.handle_synch("x", c.repeatCommand));
    else
      printer.handle("x", c.repeatCommand);
    EXPECT_EQ(expected, output.lines());
  }

  Strings expected(static_cast<std::size_t>(c.greetings), "Hello World!");
  if (!c.printSynchronous) expected.insert(expected.begin(), "Actor");
  StdoutCapture output;
  if (c.printSynchronous)
    EXPECT_EQ("", printer.handle_synch("x", "printHelloWorld"));
  else
    printer.handle("x", "printHelloWorld");
  EXPECT_EQ(expected, output.lines());
}

// The rows mix the two handlers for setting and printing: a setting made through one must hold
// when the other prints. The first row sends no command and shows that a new printer greets once.
INSTANTIATE_TEST_SUITE_P(Table, PrinterRepeat,
                         testing::Values(PrintCase{"InitiallyOnce", nullptr, false, false, 1},
                                         PrintCase{"TrueAsyncPrintAsync", "setRepeatTrue", false, false, 2},
                                         PrintCase{"TrueAsyncPrintSync", "setRepeatTrue", false, true, 2},
                                         PrintCase{"TrueSyncPrintAsync", "setRepeatTrue", true, false, 2},
                                         PrintCase{"TrueSyncPrintSync", "setRepeatTrue", true, true, 2},
                                         PrintCase{"FalseAsyncPrintSync", "setRepeatFalse", false, true, 1},
                                         PrintCase{"FalseSyncPrintAsync", "setRepeatFalse", true, false, 1}),
                         [](const testing::TestParamInfo<PrintCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Printer, RepeatFalseUndoesRepeatTrue) {
  HelloWorldPrinter printer;
  StdoutCapture quiet;
  printer.handle("x", "setRepeatTrue");
  EXPECT_TRUE(printer.getRepeat());
  // Set through one handler and undone through the other, so both must work on the same flag.
  printer.handle_synch("x", "setRepeatFalse");
  EXPECT_FALSE(printer.getRepeat());
}

TEST(Printer, SynchronousUnknownTextIsAnsweredWithTheRole) {
  HelloWorldPrinter unnamed;
  EXPECT_EQ("", unnamed.handle_synch("", "role"));

  recorderAt(kPrinterRole, std::make_shared<EventLog>());
  HelloWorldPrinter& printer =
      adopt(std::make_unique<HelloWorldPrinter>(), unique("UnitHelloWorldPrinter"), false);
  // The last text differs from a real command by its capital letter. It is answered like any
  // unknown text, and the flag tested at the end has stayed false.
  for (const char* message : {"role", "hello", "", "SetRepeatTrue"})
    EXPECT_EQ(kPrinterRole, printer.handle_synch("", message)) << message;

  StdoutCapture output;
  printer.handle("x", "hello");
  EXPECT_EQ(Strings{"Actor"}, output.lines());
  EXPECT_FALSE(printer.getRepeat());
}

// Steps that threads take in turn: a thread waits until the count reaches its
// step, and moves it on when it has done its part.
class Turns {
public:
  void waitFor(int step) {
    std::unique_lock<std::mutex> lock(mutex);
    // The comparison is "at least", since the count may have moved past the step before this
    // thread arrives; with equality it could then wait for ever. The predicate also covers wakeups
    // without a cause.
    moved.wait(lock, [&] { return count >= step; });
  }
  void advance() {
    {
      std::lock_guard<std::mutex> guard(mutex);
      ++count;
    }
    // Wakes all waiters, because they may wait for different steps and waking a single one could
    // pick a thread whose step has not come.
    moved.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable moved;
  // Read and written under the mutex. It only grows, so a step once reached stays reached.
  int count = 0;
};

// Checks like the printer's representative (a real one decides) and then
// holds the check as the test's turns say, so that the checks and handlers of
// two greetings interleave on two threads in a known order.
class GatedRepresentative : public Actor {
public:
  explicit GatedRepresentative(std::function<void(const std::string& sender)> gate) : gate(std::move(gate)) {}

  std::string handle_synch(std::string sender, std::string message) override {
    // The rule runs before the gate, so its repeat command has reached the printer by the time the
    // check is held. The answer, and with it the greeting, waits until the gate opens.
    const std::string answer = rule.handle_synch(sender, message);
    // Field 4 of the check is the greeting's sender, by which the gate tells the two deliveries
    // apart.
    gate(Events::read(message).field(4));
    return answer;
  }

private:
  // A real representative that never gets a level, so it works with the initial one: a type 1
  // greeting is printed once and a type 2 greeting twice.
  HelloWorldPrinterRRFDM rule;
  std::function<void(const std::string&)> gate;
};

// Two greetings delivered to one printer at once, each on its own thread as
// the servant delivers them from two sender platforms: the type 2 greeting is
// checked (twice), then the type 1 greeting (once, the level being low), and
// only then does the first handler print.
TEST(PrinterDeliveries, EachGreetingPrintsAsItsOwnCheckDecided) {
  // A role name of its own keeps the gated representative away from the address of the real one.
  const std::string role = unique("UnitGatedPrinter") + "Role";
  const std::string type2Sender = "uan:HelloWorldSender:two:1";
  recorderAt(kCR, std::make_shared<EventLog>());
  recorderAt(kPrinterRole, std::make_shared<EventLog>());
  HelloWorldPrinter& printer =
      adopt(std::make_unique<HelloWorldPrinter>(), unique("UnitHelloWorldPrinter"), false);
  Turns turns;
  adopt(std::make_unique<GatedRepresentative>([&](const std::string& sender) {
          // The type 2 check makes the count 1 and waits for 2. That lets the type 1 greeting
          // start, whose check makes it 2 and waits for 3. The type 2 greeting now prints, and its
          // thread makes the count 3, which releases the type 1 greeting.
          turns.advance();
          turns.waitFor(sender == type2Sender ? 2 : 3);
        }),
        OrvelPlatform::Instance()->getRR(role));

  // The last two arguments supply the roles of sender and receiver. The receiver's leads the
  // delivery to the gated representative adopted above under the name that getRR() gives for it.
  const auto greet = [&](const std::string& sender, const char* senderRole) {
    MessageManager::Instance()->deliver(
        printer, sender, "printHelloWorld", "", [&] { return std::string(senderRole); },
        [&] { return role; });
  };
  StdoutCapture output;
  std::thread type2([&] {
    greet(type2Sender, kType2);
    // Reached after deliver() has returned, so the type 2 greeting is printed before the other
    // thread may go on.
    turns.advance();
  });
  std::thread type1([&] {
    turns.waitFor(1);
    greet("uan:HelloWorldSender:one:1", kType1);
  });
  // Both threads must have ended before the output is read and before the turns they refer to are
  // destroyed.
  type2.join();
  type1.join();
  // Both decisions are printed before either greeting. The first to print still greets twice
  // although the flag was set to false in the meantime, so each delivery keeps the decision of its
  // own check.
  EXPECT_EQ((Strings{printer.uan() + " : repeat set to true.", printer.uan() + " : repeat set to false.",
                     "Actor", "Hello World!", "Hello World!", "Actor", "Hello World!"}),
            output.linesStartingWith({printer.uan(), "Actor", "Hello World!"}));
  // The flag keeps the decision made last, for messages without a check.
  EXPECT_FALSE(printer.getRepeat());
}

// A delivery whose check decides nothing (the operator's, unchecked) prints as
// the flag says.
TEST(PrinterDeliveries, WithoutADecisionTheFlagCounts) {
  recorderAt(kPrinterRole, std::make_shared<EventLog>());
  HelloWorldPrinter& printer =
      adopt(std::make_unique<HelloWorldPrinter>(), unique("UnitHelloWorldPrinter"), false);
  StdoutCapture output;
  // Sent straight to the handler, this sets the flag without a delivery. It prints no "Actor"
  // line, so the one expected below belongs to the greeting.
  printer.handle_synch("x", "setRepeatTrue");
  MessageManager::Instance()->deliver(
      printer, PlatformSettings::kOperatorName, "printHelloWorld", "", [] { return std::string(); },
      [] { return std::string(); });
  // Both greetings come from the flag, since this delivery brought no decision of its own.
  EXPECT_EQ((Strings{"Actor", "Hello World!", "Hello World!"}),
            output.linesStartingWith({"Actor", "Hello World!"}));
}

}  // namespace
