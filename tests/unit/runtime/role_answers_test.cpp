#include "RoleAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ActorName.h"
#include "Servants.h"

using namespace tavrin;

namespace {

using std::chrono::milliseconds;

// Longer than any trust below: the holder's own trust decides.
constexpr std::uint32_t kLongLease = 600000;

class KeptRoleAnswers : public testing::Test {
protected:
  RoleAnswers::Clock::time_point now{};
  RoleAnswers answers{1000, [this] { return now; }};
};

TEST_F(KeptRoleAnswers, AnAnswerIsTrustedUntilItsPeriodEnds) {
  answers.keep("a", "PongRole", 7, now, kLongLease);
  now += milliseconds(999);
  EXPECT_EQ(answers.current("a"), "PongRole");
  now += milliseconds(1);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, ThePeriodCountsFromTheQuestionNotTheAnswer) {
  const auto asked = now;
  now += milliseconds(600);
  answers.keep("a", "PongRole", 7, asked, kLongLease);
  now += milliseconds(400);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, TheReceiversLeaseEndsTheTrustWhenItIsShorter) {
  // lease, the last millisecond (after the question) the answer is trusted;
  // -1: not kept at all.
  for (const auto& [lease, lastTrusted] :
       {std::pair{std::uint32_t{300}, 299}, std::pair{kLongLease, 999}, std::pair{std::uint32_t{0}, -1}}) {
    RoleAnswers fresh{1000, [this] { return now; }};
    const auto asked = now;
    fresh.keep("a", "PongRole", 7, asked, lease);
    if (lastTrusted >= 0) {
      now = asked + milliseconds(lastTrusted);
      EXPECT_EQ(fresh.current("a"), "PongRole") << lease;
    }
    now = asked + milliseconds(lastTrusted + 1);
    EXPECT_EQ(fresh.current("a"), std::nullopt) << lease;
  }
}

TEST_F(KeptRoleAnswers, AnAnswerGivenDuringARoleChangeIsNotKept) {
  answers.keep("a", "PongRole", 0, now, kLongLease);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, ANoticeDropsTheAnswersItDeclaresStale) {
  answers.keep("a", "PongRole", 7, now, kLongLease);
  answers.keep("b", "PingRole", 7, now, kLongLease);
  answers.forget("a", 8);
  EXPECT_EQ(answers.current("a"), std::nullopt);
  EXPECT_EQ(answers.current("b"), "PingRole");
  // The answer of the new generation is kept again.
  answers.keep("a", "", 8, now, kLongLease);
  EXPECT_EQ(answers.current("a"), "");
}

TEST_F(KeptRoleAnswers, AnAnswerOvertakenByANoticeIsNotKept) {
  // The notice of generation 8 arrives before the answer of generation 7
  // that was on its way.
  answers.forget("a", 8);
  answers.keep("a", "PongRole", 7, now, kLongLease);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, OfTwoRacingAnswersTheLaterGenerationStays) {
  answers.keep("a", "new", 9, now, kLongLease);
  answers.keep("a", "old", 8, now, kLongLease);
  EXPECT_EQ(answers.current("a"), "new");
}

TEST_F(KeptRoleAnswers, DropForgetsTheAnswerTheFloorAndTheMissingOperation) {
  answers.forget("a", 50);
  answers.markWithoutRoleAnswers("a");
  answers.drop("a");
  EXPECT_FALSE(answers.isWithoutRoleAnswers("a"));
  // A restarted receiver starts from generations of its own.
  answers.keep("a", "PongRole", 3, now, kLongLease);
  EXPECT_EQ(answers.current("a"), "PongRole");
}

TEST_F(KeptRoleAnswers, NoticesAboutUnknownActorsDoNotGrowWithoutBound) {
  answers.keep("kept", "PongRole", 5, now, kLongLease);
  answers.forget("kept", 5);
  for (int i = 0; i < 10000; ++i) answers.forget(("stranger" + std::to_string(i)).c_str(), 99);
  // The kept actor's floor stays: its stale answer is still refused.
  answers.keep("kept", "old", 4, now, kLongLease);
  EXPECT_EQ(answers.current("kept"), "PongRole");
}

// A peer handed this platform's holder reference names actors in forget:
// a name longer than a UAN is refused and reported in a line of bounded
// length, so a peer cannot make the platform keep or write megabytes.
TEST_F(KeptRoleAnswers, AnswersInUseAreDueForRenewalInTheSecondHalfOfTheirTrust) {
  const milliseconds usedWithin(5000);
  answers.keep("early", "PongRole", 7, now, kLongLease);
  now += milliseconds(100);
  answers.keep("late", "PongRole", 7, now, kLongLease);
  now += milliseconds(350);
  EXPECT_TRUE(answers.dueForRenewal(usedWithin, 10).empty());
  now += milliseconds(100);
  EXPECT_EQ(answers.dueForRenewal(usedWithin, 10), std::vector<std::string>{"early"});
  // Past its end it is due still, while it was in use lately; the nearest
  // to its end comes first, and no more than asked for.
  now += milliseconds(1000);
  EXPECT_EQ(answers.dueForRenewal(usedWithin, 10), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(answers.dueForRenewal(usedWithin, 1), std::vector<std::string>{"early"});
}

TEST_F(KeptRoleAnswers, AnswersNotUsedLatelyAreLeftToRunOut) {
  const milliseconds usedWithin(2000);
  answers.keep("idle", "PongRole", 7, now, kLongLease);
  answers.keep("busy", "PongRole", 7, now, kLongLease);
  now += milliseconds(900);
  EXPECT_EQ(answers.current("busy"), "PongRole");
  now += milliseconds(1500);
  // Asked for at 0 and last used at 900: only "busy" was wanted within 2 s.
  EXPECT_EQ(answers.dueForRenewal(usedWithin, 10), std::vector<std::string>{"busy"});
  now += milliseconds(1000);
  EXPECT_TRUE(answers.dueForRenewal(usedWithin, 10).empty());
}

TEST(RoleAnswerHolderServant, RefusesNamesLongerThanAUan) {
  auto* servant = new RoleAnswers(1000);  // served for the life of the process
  CORBA::Object_var object = unit::rootPoa()->servant_to_reference(servant);
  RoleAnswerHolder_var holder = RoleAnswerHolder::_narrow(object.in());

  const std::string longest = "uan:T:" + std::string(ActorName::kMaxUanBytes - 8, 'p') + ":1";
  ASSERT_EQ(longest.size(), ActorName::kMaxUanBytes);
  testing::internal::CaptureStderr();
  holder->forget(longest.c_str(), 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Its floor was kept: an answer of an older generation is refused.
  servant->keep(longest, "PongRole", 4, servant->now(), kLongLease);
  EXPECT_EQ(servant->current(longest), std::nullopt);

  const std::string megabyte(1 << 20, 'x');
  testing::internal::CaptureStderr();
  EXPECT_THROW(holder->forget(megabyte.c_str(), 5), CORBA::BAD_PARAM);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.rfind("RoleAnswerHolder.forget() refuses the actor name \"xxx", 0), 0u) << report;
  EXPECT_NE(report.find("(1048576 bytes)\": a UAN has at most 512 bytes.\n"), std::string::npos) << report;
  EXPECT_LT(report.size(), 400u);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
}

TEST(RoleAnswersOff, ZeroKeepsNothing) {
  RoleAnswers answers(0);
  EXPECT_FALSE(answers.enabled());
  answers.keep("a", "PongRole", 7, answers.now(), kLongLease);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

}  // namespace
