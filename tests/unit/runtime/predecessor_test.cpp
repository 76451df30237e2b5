// The rule that keeps one coordinator for the whole deployment: what a
// platform about to make one finds under the name, and when it may take it.
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/omniORB.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ActorFactory.h"
#include "ActorTypes.h"
#include "LoopbackPorts.h"
#include "Messenger_i.h"
#include "Predecessor.h"
#include "RecordingActor.h"
#include "Servants.h"

using namespace tavrin;

namespace {

using State = Predecessor::State;
using unit::EventLog;
using unit::recorderAt;
using unit::RecordingActor;
using unit::unique;

using unit::SilentListener;

CORBA::Object_ptr referenceAt(int port) { return unit::referenceAt(port, "Coordinator"); }

// A port that was free a moment ago and on which nothing listens now.
int closedPort() { return SilentListener().port; }

using Result = AddressProbe::Result;

// What the address probe would find, and whether it was asked.
struct Addresses {
  Result result;
  mutable bool asked = false;
  std::function<AddressProbe::Finding()> probe() const {
    return [this] {
      asked = true;
      return AddressProbe::Finding{result, "the addresses' detail"};
    };
  }
};

// Only the ORB's word that the object does not exist, or addresses that
// refuse connections, show an object gone; a failed connection by itself
// may be a transport this process does not speak, a certificate refused or
// a host out of reach.
TEST(PredecessorFromFailure, GoneOnlyWhenShownGone) {
  const struct {
    const char* name;
    const CORBA::Exception& raised;
    Result addresses;
    State state;
    bool asksTheAddresses;
  } cases[] = {
      {"OBJECT_NOT_EXIST", CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO), Result::NotAllRefuse, State::Gone,
       false},
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO), Result::AllRefuse,
       State::Gone, true},
      // A TLS-only reference to a process without TLS, and the reverse.
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO), Result::NoneSpoken,
       State::Unclear, true},
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_NoUsableProfile, CORBA::COMPLETED_NO),
       Result::NoneSpoken, State::Unclear, true},
      // A certificate refused, a host out of reach: the address does not refuse.
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO),
       Result::NotAllRefuse, State::Unclear, true},
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_ConnectionClosed, CORBA::COMPLETED_MAYBE),
       Result::AllRefuse, State::Gone, true},
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_POANoResource, CORBA::COMPLETED_NO),
       Result::NotAllRefuse, State::Unclear, true},
      {"TRANSIENT", CORBA::TRANSIENT(omni::TRANSIENT_CallTimedout, CORBA::COMPLETED_MAYBE), Result::AllRefuse,
       State::Hung, false},
      {"COMM_FAILURE", CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE), Result::AllRefuse, State::Gone, true},
      {"COMM_FAILURE", CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE), Result::NotAllRefuse, State::Unclear,
       true},
      {"TIMEOUT", CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE), Result::AllRefuse, State::Hung, false},
      {"NO_PERMISSION", CORBA::NO_PERMISSION(0, CORBA::COMPLETED_NO), Result::AllRefuse, State::Unclear,
       false},
      {"BAD_PARAM", CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO), Result::AllRefuse, State::Unclear, false},
  };
  int row = 0;
  for (const auto& c : cases) {
    ++row;
    const Addresses addresses{c.addresses};
    const Predecessor predecessor = Predecessor::fromFailure(c.raised, addresses.probe());
    EXPECT_EQ(c.state, predecessor.state()) << "row " << row << ": " << c.name;
    EXPECT_EQ(c.asksTheAddresses, addresses.asked) << "row " << row;
    EXPECT_EQ(c.state == State::Gone, predecessor.leavesTheName()) << "row " << row;
    const std::string said =
        c.state == State::Gone ? predecessor.takeover("Coordinator") : predecessor.refusal("Coordinator");
    EXPECT_NE(std::string::npos, said.find(std::string("CORBA::") + c.name)) << said;
    EXPECT_EQ(c.asksTheAddresses, said.find("the addresses' detail") != std::string::npos) << said;
  }
}

// A failed check whose object's one address refuses connections.
Predecessor failed(const CORBA::Exception& raised) {
  return Predecessor::fromFailure(raised, [] {
    return AddressProbe::Finding{Result::AllRefuse, "giop:tcp:127.0.0.1:1 refuses connections"};
  });
}

// Real references: a servant of this process, a deactivated one, a port where
// nothing listens and one where nothing answers.
TEST(PredecessorOfBound, AsksTheObjectWhetherItExists) {
  RecordingActor& actor = recorderAt(unique("UnitCoordinator"), std::make_shared<EventLog>());
  Messenger_var alive = unit::activate(new Messenger_i(&actor));
  EXPECT_EQ(State::Answers, Predecessor::ofBound(alive.in()).state());

  Messenger_i* retired = new Messenger_i(&actor);
  Messenger_var deactivated = unit::activate(retired);
  PortableServer::ObjectId_var id = unit::rootPoa()->servant_to_id(retired);
  unit::rootPoa()->deactivate_object(id.in());
  EXPECT_EQ(State::Gone, Predecessor::ofBound(deactivated.in()).state());

  CORBA::Object_var refused = referenceAt(closedPort());
  EXPECT_EQ(State::Gone, Predecessor::ofBound(refused.in()).state());

  SilentListener silent;
  CORBA::Object_var hung = referenceAt(silent.port);
  omniORB::setClientCallTimeout(hung.in(), 200);
  EXPECT_EQ(State::Hung, Predecessor::ofBound(hung.in()).state());
  // The probe's own bound, on a reference that has none of its own.
  CORBA::Object_var unbounded = referenceAt(silent.port);
  EXPECT_EQ(State::Hung, Predecessor::ofBound(unbounded.in(), 200).state());

  EXPECT_EQ(State::None, Predecessor::ofBound(CORBA::Object::_nil()).state());
}

TEST(AddressProbe, EveryAddressMustRefuse) {
  const int closed = closedPort();
  SilentListener silent;
  const std::string closedAddress = "giop:tcp:127.0.0.1:" + std::to_string(closed);
  const std::string silentAddress = "giop:tcp:127.0.0.1:" + std::to_string(silent.port);

  CORBA::Object_var refusing = referenceAt(closed);
  EXPECT_EQ(std::vector<std::string>{closedAddress}, AddressProbe::addressesOf(refusing.in()));
  const AddressProbe::Finding refused = AddressProbe::of(refusing.in(), 300);
  EXPECT_EQ(Result::AllRefuse, refused.result);
  EXPECT_EQ(closedAddress + " refuses connections", refused.detail);

  const std::string both = "corbaloc::127.0.0.1:" + std::to_string(closed) +
                           ",:127.0.0.1:" + std::to_string(silent.port) + "/Coordinator";
  CORBA::Object_var twoAddresses = unit::orb()->string_to_object(both.c_str());
  const AddressProbe::Finding oneListens = AddressProbe::of(twoAddresses.in(), 300);
  EXPECT_EQ(Result::NotAllRefuse, oneListens.result);
  EXPECT_EQ(silentAddress + " does not refuse connections", oneListens.detail);

  EXPECT_EQ(Result::NoneSpoken, AddressProbe::of(CORBA::Object::_nil(), 300).result);
  EXPECT_TRUE(AddressProbe::refuses("127.0.0.1", std::to_string(closed), 300));
  EXPECT_FALSE(AddressProbe::refuses("127.0.0.1", std::to_string(silent.port), 300));
  EXPECT_FALSE(AddressProbe::refuses("no-such-host.invalid", "4001", 300));
}

TEST(PredecessorFind, ALocalActorOfTheNameIsFoundWithoutTheNamingService) {
  const std::string name = unique("UnitSole");
  recorderAt(name, std::make_shared<EventLog>());
  const Predecessor predecessor = ActorFactory::predecessorOf(name, CosNaming::NamingContext::_nil());
  EXPECT_EQ(State::Local, predecessor.state());
  EXPECT_FALSE(predecessor.leavesTheName());
}

TEST(PredecessorLines, EachStateRefusesOrLeavesTheName) {
  const std::string refused = "A second Coordinator is refused: ";
  const std::string local = unique("UnitSole");
  recorderAt(local, std::make_shared<EventLog>());
  EXPECT_EQ(refused + "the Coordinator of this platform answers; one serves the whole deployment.",
            ActorFactory::predecessorOf(local, CosNaming::NamingContext::_nil()).refusal("Coordinator"));

  RecordingActor& actor = recorderAt(unique("UnitCoordinator"), std::make_shared<EventLog>());
  Messenger_var alive = unit::activate(new Messenger_i(&actor));
  const Predecessor answers = Predecessor::ofBound(alive.in());
  EXPECT_EQ(refused + "the Coordinator bound in the Naming Service answers; one serves the whole deployment.",
            answers.refusal("Coordinator"));
  EXPECT_EQ("", answers.takeover("Coordinator"));

  EXPECT_EQ(refused +
                "the Coordinator bound in the Naming Service does not answer in time "
                "(CORBA::TIMEOUT(0x0, CORBA::COMPLETED_MAYBE)); it is not known to be gone.",
            failed(CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE)).refusal("Coordinator"));
  EXPECT_EQ(refused +
                "whether the Coordinator bound in the Naming Service is gone cannot be told "
                "(CORBA::BAD_PARAM(0x0, CORBA::COMPLETED_NO)).",
            failed(CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO)).refusal("Coordinator"));

  const Predecessor gone = failed(CORBA::TRANSIENT(0, CORBA::COMPLETED_NO));
  EXPECT_EQ("", gone.refusal("Coordinator"));
  EXPECT_EQ(
      "The Coordinator bound in the Naming Service is gone (CORBA::TRANSIENT(0x0, "
      "CORBA::COMPLETED_NO); giop:tcp:127.0.0.1:1 refuses connections); the new one takes its name.",
      gone.takeover("Coordinator"));

  const Predecessor none = Predecessor::ofBound(CORBA::Object::_nil());
  EXPECT_EQ("", none.refusal("Coordinator"));
  EXPECT_EQ("", none.takeover("Coordinator"));

  EXPECT_EQ("", none.standing("Coordinator"));
}

// A role's name, like every bound type-form name, is kept by what bears it
// until that is shown gone; the line says the platform uses that one.
TEST(PredecessorLines, ARoleKeptWhereItIs) {
  const std::string kept = "A second HelloWorldPrinterRole is not made: ";
  const std::string uses = "; this platform uses that one.";
  const std::string local = unique("UnitRole");
  recorderAt(local, std::make_shared<EventLog>());
  EXPECT_EQ(
      kept + "the HelloWorldPrinterRole of this platform answers" + uses,
      ActorFactory::predecessorOf(local, CosNaming::NamingContext::_nil()).kept("HelloWorldPrinterRole"));
  RecordingActor& actor = recorderAt(unique("UnitBoundRole"), std::make_shared<EventLog>());
  Messenger_var alive = unit::activate(new Messenger_i(&actor));
  EXPECT_EQ(kept + "the HelloWorldPrinterRole bound in the Naming Service answers" + uses,
            Predecessor::ofBound(alive.in()).kept("HelloWorldPrinterRole"));
  EXPECT_EQ(kept +
                "the HelloWorldPrinterRole bound in the Naming Service does not answer in time "
                "(CORBA::TIMEOUT(0x0, CORBA::COMPLETED_MAYBE)); it is not known to be gone" +
                uses,
            failed(CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE)).kept("HelloWorldPrinterRole"));
  EXPECT_EQ(kept +
                "whether the HelloWorldPrinterRole bound in the Naming Service is gone cannot be told "
                "(CORBA::BAD_PARAM(0x0, CORBA::COMPLETED_NO))" +
                uses,
            failed(CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO)).kept("HelloWorldPrinterRole"));
  EXPECT_EQ("", failed(CORBA::TRANSIENT(0, CORBA::COMPLETED_NO)).kept("HelloWorldPrinterRole"));
  EXPECT_EQ("", Predecessor::ofBound(CORBA::Object::_nil()).kept("HelloWorldPrinterRole"));
}

// A platform name is taken over from a binding that does not answer in time
// or cannot be told apart from a gone one; only an answer keeps it.
TEST(PredecessorLines, WhatIsInTheWayOfANumberedName) {
  const std::string uan = "uan:CRFDM:p:1";
  RecordingActor& actor = recorderAt(unique("UnitNumbered"), std::make_shared<EventLog>());
  Messenger_var alive = unit::activate(new Messenger_i(&actor));
  EXPECT_EQ("the uan:CRFDM:p:1 bound in the Naming Service answers",
            Predecessor::ofBound(alive.in(), 500).standing(uan));
  EXPECT_EQ(
      "The uan:CRFDM:p:1 bound in the Naming Service does not answer in time "
      "(CORBA::TIMEOUT(0x0, CORBA::COMPLETED_MAYBE)); the new one takes its name.",
      failed(CORBA::TIMEOUT(0, CORBA::COMPLETED_MAYBE)).takeover(uan));
  EXPECT_EQ(
      "Whether the uan:CRFDM:p:1 bound in the Naming Service is gone cannot be told "
      "(CORBA::BAD_PARAM(0x0, CORBA::COMPLETED_NO)); the new one takes its name.",
      failed(CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO)).takeover(uan));
}

// The coordinator's row is the one that keeps the rule, and a row that keeps
// it has the simple name that the rule looks up.
TEST(OnePerDeployment, TheCoordinatorRowKeepsItUnderItsSimpleName) {
  EXPECT_EQ(ActorTypes::Binding::OnePerDeployment, unit::typeRow("Coordinator").binding);
  for (const ActorTypes::Type& type : ActorTypes::all()) {
    if (type.binding != ActorTypes::Binding::OnePerDeployment) continue;
    EXPECT_TRUE(type.simpleName) << type.name;
    EXPECT_TRUE(type.isBoundIn(0)) << type.name;
    EXPECT_TRUE(type.isBoundIn(1)) << type.name;
  }
}

// Which names are one for the whole deployment: the bound type-form ones,
// roles and the coordinator in every mode, representatives only where they
// are bound; numbered names are a platform's.
TEST(DeploymentWideNames, TheBoundTypeFormNames) {
  struct Case {
    const char* type;
    bool inFdm;
    bool outsideFdm;
  };
  for (const Case& c : {Case{"HelloWorldSenderType1Role", true, true}, Case{"TallyRole", true, true},
                        Case{"Coordinator", true, true}, Case{"HelloWorldPrinterRRFDM", false, true},
                        Case{"HelloWorldSender", false, false}, Case{"CRFDM", false, false}}) {
    const ActorTypes::Type& type = unit::typeRow(c.type);
    EXPECT_EQ(c.inFdm, type.hasDeploymentWideName(0)) << c.type;
    EXPECT_EQ(c.outsideFdm, type.hasDeploymentWideName(1)) << c.type;
  }
}

}  // namespace
