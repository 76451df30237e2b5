// How a platform keeps its bindings: a look costs one resolve while they are
// in place; a Naming Service that lost them all gets them back, claims and
// contexts included, with one line; a name another holder took meanwhile is
// left to it; a binding the Naming Service could not store is made at a
// later look. Against a naming context served in this process.
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BindingKeeper.h"
#include "LoopbackPorts.h"
#include "MapNamingContext.h"
#include "Messenger_i.h"
#include "NameClaims.h"
#include "NamingPath.h"
#include "RecordingActor.h"
#include "Servants.h"

using namespace tavrin;

namespace {

using Look = BindingKeeper::Look;
using Strings = std::vector<std::string>;
using unit::StdoutCapture;

constexpr int kProbeTimeoutMs = 300;
const char* const kStatus = "The platform's status";

// An object that answers: an actor of this platform.
CORBA::Object_ptr liveObject() {
  unit::RecordingActor& actor =
      unit::recorderAt(unit::unique("UnitKept"), std::make_shared<unit::EventLog>());
  return unit::activate(new Messenger_i(&actor))._retn();
}

class BindingKeeperTest : public testing::Test {
protected:
  BindingKeeperTest()
      : naming(new unit::MapNamingContext),
        root(naming->_this()),
        claims(root.in(), unit::rootPoa(), kProbeTimeoutMs),
        keeper(root.in(), claims),
        platform(unit::unique("keptplatform")),
        statusName(NamingPath::of({NamingPath::context(), "platforms", platform})) {}

  // An actor named uan, claimed and bound as the factory does, and kept.
  CORBA::Object_ptr bindActor(const std::string& uan) {
    EXPECT_TRUE(claims.claim(uan, NameClaims::Yields::UnlessItAnswers).won);
    CORBA::Object_var object = liveObject();
    root->rebind(NamingPath::bindingName(uan), object.in());
    keeper.keep(NamingPath::bindingName(uan), object.in(), uan, uan, true);
    return object._retn();
  }
  // The status object, in a context of its own; kept whether or not its
  // bind was made, as the platform does.
  CORBA::Object_ptr bindStatus() {
    CORBA::Object_var object = liveObject();
    bool bound = true;
    try {
      CosNaming::NamingContext_var context =
          root->bind_new_context(NamingPath::of({NamingPath::context(), "platforms"}));
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }
    try {
      root->rebind(statusName, object.in());
    } catch (const CORBA::PERSIST_STORE&) {
      bound = false;
    }
    keeper.keep(statusName, object.in(), kStatus, "", bound);
    return object._retn();
  }
  bool boundTo(const CosNaming::Name& name, CORBA::Object_ptr object) {
    CORBA::Object_var now = naming->boundAt(name);
    return !CORBA::is_nil(now.in()) && now->_is_equivalent(object);
  }
  Look lookQuietly() {
    StdoutCapture quiet;
    return keeper.look();
  }

  unit::MapNamingContext* naming;  // lives as long as the process, as servants do
  CosNaming::NamingContext_var root;
  NameClaims claims;
  BindingKeeper keeper;
  const std::string platform;
  const CosNaming::Name statusName;
};

TEST_F(BindingKeeperTest, BindingsInPlaceCostOneResolveAndNoLine) {
  for (int i = 1; i <= 50; ++i)
    CORBA::Object_var object = bindActor(unit::unique("uan:UnitKept:p:" + std::to_string(i)));
  CORBA::Object_var status = bindStatus();
  naming->resolves = 0;
  StdoutCapture output;
  EXPECT_EQ(Look::InPlace, keeper.look());
  EXPECT_EQ("", output.text());
  EXPECT_EQ(1, naming->resolves.load());
}

TEST_F(BindingKeeperTest, ANamingServiceThatLostEverythingGetsItBackWithOneLine) {
  const std::string coordinator = unit::unique("UnitCoordinator");
  const std::string numbered = "uan:UnitKept:" + platform + ":1";
  CORBA::Object_var first = bindActor(coordinator);
  // A start-up name, held with the claim of the platform name.
  ASSERT_TRUE(claims.claimStartup(platform, {numbered}).at(0).won);
  CORBA::Object_var second = liveObject();
  root->rebind(NamingPath::bindingName(numbered), second.in());
  keeper.keep(NamingPath::bindingName(numbered), second.in(), numbered, numbered, true);
  CORBA::Object_var status = bindStatus();

  naming->forgetAll();
  {
    StdoutCapture output;
    EXPECT_EQ(Look::BoundAgain, keeper.look());
    EXPECT_EQ(Strings{"The Naming Service had lost this platform's names: 3 are bound again."},
              output.lines());
  }
  EXPECT_TRUE(boundTo(NamingPath::bindingName(coordinator), first.in()));
  EXPECT_TRUE(boundTo(NamingPath::bindingName(numbered), second.in()));
  EXPECT_TRUE(boundTo(statusName, status.in()));
  EXPECT_TRUE(naming->isBound(NamingPath::claimName(coordinator, 0)));
  EXPECT_TRUE(naming->isBound(NamingPath::platformClaimName(platform, 0)));
  // The claims are this platform's again: another platform is kept out.
  NameClaims other(root.in(), unit::rootPoa(), kProbeTimeoutMs);
  EXPECT_FALSE(other.claim(coordinator, NameClaims::Yields::OnlyWhenGone).won);
  EXPECT_FALSE(other.claimStartup(platform, {numbered}).at(0).won);

  StdoutCapture output;
  EXPECT_EQ(Look::InPlace, keeper.look());
  EXPECT_EQ("", output.text());
}

// A platform started while the Naming Service was empty took one of the
// names: the binding the keeper looks at first (which it finds bound to
// another object), or a later one (whose claim it cannot take back).
struct TakenCase {
  const char* name;
  bool takesTheFirst;
  const char* says;  // after the name
};

std::ostream& operator<<(std::ostream& out, const TakenCase& c) { return out << c.name; }

class NameTakenMeanwhile : public BindingKeeperTest, public testing::WithParamInterface<TakenCase> {};

TEST_P(NameTakenMeanwhile, IsLeftToTheOtherPlatform) {
  const TakenCase& c = GetParam();
  const std::string first = unit::unique("uan:UnitKept:p:1");
  const std::string second = unit::unique("uan:UnitKept:p:2");
  CORBA::Object_var firstObject = bindActor(first);
  CORBA::Object_var secondObject = bindActor(second);
  const std::string& taken = c.takesTheFirst ? first : second;
  const std::string& left = c.takesTheFirst ? second : first;
  CORBA::Object_var& leftObject = c.takesTheFirst ? secondObject : firstObject;
  naming->forgetAll();
  CosNaming::NamingContext_var context = root->bind_new_context(NamingPath::of({NamingPath::context()}));
  NameClaims rival(root.in(), unit::rootPoa(), kProbeTimeoutMs);
  ASSERT_TRUE(rival.claim(taken, NameClaims::Yields::OnlyWhenGone).won);
  CORBA::Object_var theirs = liveObject();
  root->rebind(NamingPath::bindingName(taken), theirs.in());

  testing::internal::CaptureStderr();
  {
    StdoutCapture output;
    EXPECT_EQ(Look::BoundAgain, keeper.look());
    EXPECT_EQ(Strings{"The Naming Service had lost this platform's names: 1 is bound again."},
              output.lines());
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  std::string says = c.says;
  for (std::size_t at = says.find("NAME"); at != std::string::npos; at = says.find("NAME"))
    says.replace(at, 4, taken);
  EXPECT_EQ(taken + says + "\n", errors);
  EXPECT_TRUE(boundTo(NamingPath::bindingName(taken), theirs.in()));
  EXPECT_TRUE(boundTo(NamingPath::bindingName(left), leftObject.in()));
  // It is kept no more: later looks leave it alone.
  EXPECT_EQ(Look::InPlace, lookQuietly());
  EXPECT_TRUE(boundTo(NamingPath::bindingName(taken), theirs.in()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameTakenMeanwhile,
    testing::Values(TakenCase{"TheFirst", true,
                              " is bound to another object in the Naming Service now;"
                              " this platform does not bind it again."},
                    TakenCase{"ALaterOne", false,
                              " is not bound again: the NAME bound in the Naming Service answers."}),
    [](const testing::TestParamInfo<TakenCase>& info) { return std::string(info.param.name); });

TEST_F(BindingKeeperTest, ABindingTheNamingServiceCouldNotStoreIsMadeAtALaterLook) {
  CORBA::Object_var actor = bindActor(unit::unique("uan:UnitKept:p:1"));
  // The status's own bind failed, and so did the first look's.
  naming->refuseToStore(statusName, 2);
  CORBA::Object_var status = bindStatus();
  {
    StdoutCapture output;
    EXPECT_EQ(Look::InPlace, keeper.look());
    EXPECT_EQ("", output.text());
  }
  EXPECT_FALSE(naming->isBound(statusName));
  StdoutCapture output;
  EXPECT_EQ(Look::InPlace, keeper.look());
  EXPECT_EQ(Strings{std::string(kStatus) + " is bound in the Naming Service now."}, output.lines());
  EXPECT_TRUE(boundTo(statusName, status.in()));
}

// A look that binds everything again and is cut short (the Naming Service
// went away again in the middle) binds everything again at the next look,
// although the binding it looks at first is back in place.
TEST_F(BindingKeeperTest, ALookCutShortWhileItBindsAgainIsTakenUpAgain) {
  const std::string first = unit::unique("uan:UnitKept:p:1");
  const std::string last = unit::unique("uan:UnitKept:p:2");
  CORBA::Object_var one = bindActor(first);
  CORBA::Object_var two = bindActor(last);
  naming->forgetAll();
  naming->refuseToStore(NamingPath::bindingName(last), 2, true);
  EXPECT_EQ(Look::Unreachable, lookQuietly());
  EXPECT_TRUE(boundTo(NamingPath::bindingName(first), one.in()));
  EXPECT_FALSE(naming->isBound(NamingPath::bindingName(last)));

  StdoutCapture output;
  EXPECT_EQ(Look::BoundAgain, keeper.look());
  EXPECT_EQ(Strings{"The Naming Service had lost this platform's names: 2 are bound again."}, output.lines());
  EXPECT_TRUE(boundTo(NamingPath::bindingName(last), two.in()));
}

// At an orderly end, what the end unbinds stays unbound.
TEST_F(BindingKeeperTest, AStoppedKeeperBindsNothing) {
  const std::string uan = unit::unique("uan:UnitKept:p:1");
  CORBA::Object_var actor = bindActor(uan);
  keeper.stop();
  naming->forgetAll();
  StdoutCapture output;
  EXPECT_EQ(Look::InPlace, keeper.look());
  EXPECT_EQ("", output.text());
  EXPECT_FALSE(naming->isBound(NamingPath::bindingName(uan)));
}

TEST(BindingKeeper, ANamingServiceThatCannotBeReachedIsQuiet) {
  unit::MapNamingContext* naming = new unit::MapNamingContext;
  CosNaming::NamingContext_var reachable = naming->_this();
  NameClaims claims(reachable.in(), unit::rootPoa(), kProbeTimeoutMs);
  int port = 0;
  {
    const unit::SilentListener closed;
    port = closed.port;
  }
  CORBA::Object_var away = unit::referenceAt(port, "NameService");
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_unchecked_narrow(away.in());
  BindingKeeper keeper(root.in(), claims);
  CORBA::Object_var object = liveObject();
  keeper.keep(NamingPath::bindingName(unit::unique("uan:UnitKept:p:1")), object.in(), "x", "", true);
  testing::internal::CaptureStderr();
  StdoutCapture output;
  EXPECT_EQ(Look::Unreachable, keeper.look());
  EXPECT_EQ("", output.text());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
