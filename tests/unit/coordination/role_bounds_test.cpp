#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "PlainRole.h"
#include "RecordingActor.h"
#include "Registrations.h"
#include "RoleStanding.h"
#include "StatusReport.h"

using namespace tavrin;

// What a peer may make a role and a report keep is bounded: a role keeps
// at most kMostMembers members, saying so once when it is full, and a
// report lists at most kMostListed names and counts the rest.

namespace {

TEST(RoleBounds, AFullRoleRefusesJoinsWithOneLineUntilOneLeaves) {
  PlainRole& role = unit::adopt(std::make_unique<PlainRole>(), unit::unique("BoundedRole"));
  unit::StdoutCapture quiet;
  testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < RoleBase::kMostMembers + 3; ++i)
    role.handle_synch("", "join|uan:Member:p:" + std::to_string(i));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
  EXPECT_NE(std::string::npos, errors.find("the most a role keeps")) << errors;
  EXPECT_EQ(RoleBase::kMostMembers, role.standing(std::chrono::milliseconds(100))->members.size());

  // Room again: one more joins, and the next that finds it full is said.
  role.handle_synch("", "leave|uan:Member:p:0");
  testing::internal::CaptureStderr();
  role.handle_synch("", "join|uan:Member:p:late");
  role.handle_synch("", "join|uan:Member:p:later");
  errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
  EXPECT_NE(std::string::npos, errors.find("uan:Member:p:later")) << errors;
}

TEST(RoleBounds, AnOwnerKeepsABoundedNumberOfRepresentativesAndSaysSoOnce) {
  Actor& owner = unit::adopt(std::make_unique<PlainRole>(), unit::unique("BoundedOwner"));
  std::mutex updateMutex;
  Registrations registrations(owner, updateMutex, "RR's");
  const std::lock_guard<std::mutex> guard(updateMutex);
  for (std::size_t i = 0; i < Registrations::kMostRegistrations; ++i)
    ASSERT_TRUE(registrations.add("Representative" + std::to_string(i)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(registrations.add("OneTooMany"));
  EXPECT_FALSE(registrations.add("TwoTooMany"));
  // One already kept is no new one.
  EXPECT_TRUE(registrations.add("Representative0"));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
  EXPECT_NE(std::string::npos, errors.find("OneTooMany")) << errors;
  EXPECT_EQ(Registrations::kMostRegistrations, registrations.names().size());
}

TEST(RoleBounds, AReportListsAHundredNamesAndCountsTheRest) {
  EXPECT_EQ("none", StatusReport::listed({}));
  EXPECT_EQ("a, b", StatusReport::listed({"a", "b"}));
  std::vector<std::string> many;
  for (int i = 0; i < 120000; ++i) many.push_back("uan:Member:p:" + std::to_string(i));
  const std::string text = StatusReport::listed(many);
  EXPECT_NE(std::string::npos, text.find("uan:Member:p:99, ... and 119900 more (120000 in all)"))
      << text.substr(0, 200);
  EXPECT_EQ(std::string::npos, text.find("uan:Member:p:100,"));
}

}  // namespace
