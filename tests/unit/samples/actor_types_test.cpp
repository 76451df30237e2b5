// The rules that the table of actor types and the role definitions must keep
// for every sample type: it plays the role meant for it, and roles and
// representatives are named and bound as their kind.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ActorTypes.h"
#include "PlatformSettings.h"
#include "RRBase.h"
#include "RecordingActor.h"
#include "RoleBase.h"
#include "RoleRecruiter.h"

using namespace tavrin;

namespace {

// The role each type's constructor declares it into, "" for none. A new
// type must be added here: the test fails for a type it does not list, so
// that an actor cannot join a role by accident (as an empty behavior joins
// "PongRole").
const std::map<std::string, std::string> kPlays = {
    {"PingActor", "PingRole"},
    {"PongActor", "PongRole"},
    {"ConcurrentPing", ""},
    {"ConcurrentPong", ""},
    {"Coordinator", ""},
    {"CRFDM", ""},
    {"HelloWorldPrinter", "HelloWorldPrinterRole"},
    {"HelloWorldSender", "HelloWorldSenderType1Role"},
    {"HelloWorldSenderType1Role", ""},
    {"HelloWorldSenderType2Role", ""},
    {"HelloWorldPrinterRole", ""},
    {"HelloWorldSenderType1RRFDM", ""},
    {"HelloWorldSenderType2RRFDM", ""},
    {"HelloWorldPrinterRRFDM", ""},
    {"PingRoleRRFDM", ""},
    {"PongRoleRRFDM", ""},
    {"PingRole", ""},
    {"PongRole", ""},
    {"PingRRFDM", ""},
    {"PongRRFDM", ""},
    {"TallyActor", "TallyRole"},
    {"TallyRole", ""},
    {"TallyRRFDM", ""},
};

std::vector<std::string> typeNames() {
  unit::registerTypes();
  std::vector<std::string> names;
  for (const ActorTypes::Type& type : ActorTypes::all()) names.push_back(type.name);
  return names;
}

class SampleType : public testing::TestWithParam<std::string> {
protected:
  const ActorTypes::Type& type = unit::typeRow(GetParam());
  std::unique_ptr<Actor> actor{type.make()};
};

TEST_P(SampleType, DeclaredBehaviorJoinsTheRoleMeantForIt) {
  const auto meant = kPlays.find(type.name);
  ASSERT_NE(kPlays.end(), meant) << type.name << " is not listed in kPlays: say which role it plays";
  EXPECT_EQ(meant->second, RoleRecruiter::Instance()->getRole(actor->getBehavior()));
}

// What the rows of roles and representatives must say: both go by their bare
// type name; a role is bound, a representative only outside mode FDM, and it
// serves a role that has a row.
TEST_P(SampleType, RolesAndRepresentativesAreNamedAndBoundAsTheirKind) {
  if (dynamic_cast<RoleBase*>(actor.get())) {
    EXPECT_TRUE(type.simpleName);
    EXPECT_TRUE(type.isBoundIn(0));
  } else if (const auto* representative = dynamic_cast<RRBase*>(actor.get())) {
    EXPECT_TRUE(type.simpleName);
    EXPECT_FALSE(type.isBoundIn(0));
    EXPECT_TRUE(type.isBoundIn(1));
    const ActorTypes::Type* owner = ActorTypes::find(representative->getOwnerRole());
    ASSERT_NE(nullptr, owner) << representative->getOwnerRole();
    EXPECT_TRUE(owner->simpleName);
  } else {
    EXPECT_TRUE(type.isBoundIn(0)) << "an ordinary actor is reached from other platforms";
  }
}

// A role that a type plays can be deployed with a representative under the
// name the checks of mode FDM address.
TEST_P(SampleType, RoleItPlaysHasARowAndAnFDMRepresentative) {
  const std::string role = RoleRecruiter::Instance()->getRole(actor->getBehavior());
  if (role.empty()) return;
  ASSERT_NE(nullptr, ActorTypes::find(role)) << role;
  const std::string name = PlatformSettings::roleRepresentativeName(0, role);
  const ActorTypes::Type* representativeType = ActorTypes::find(name);
  ASSERT_NE(nullptr, representativeType) << name;
  std::unique_ptr<Actor> representative(representativeType->make());
  const auto* checked = dynamic_cast<RRBase*>(representative.get());
  ASSERT_NE(nullptr, checked) << name;
  EXPECT_EQ(role, checked->getOwnerRole());
}

INSTANTIATE_TEST_SUITE_P(Table, SampleType, testing::ValuesIn(typeNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(SampleTypes, EveryListedTypeHasARow) {
  for (const auto& listed : kPlays) EXPECT_NE(nullptr, ActorTypes::find(listed.first)) << listed.first;
}

}  // namespace
