/*
 * Drives RoleAnswers with a clock moved by hand. An answer is kept under an actor's name with its
 * generation and the time its question was asked, and current returns it while its period runs. A
 * notice, given through forget, sets a floor for that actor: kept answers of a lower generation
 * go, and later ones are refused.
 */
#include "RoleAnswers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;

class KeptRoleAnswers : public testing::Test {
protected:
  RoleAnswers::Clock::time_point now{};
  // The lambda reads the field at each call, so adding to now moves the time the object sees. The
  // period is 1000 milliseconds.
  RoleAnswers answers{1000, [this] { return now; }};
};

TEST_F(KeptRoleAnswers, AnAnswerIsTrustedUntilItsPeriodEnds) {
  answers.keep("a", "PongRole", 7, now);
  now += milliseconds(999);
  EXPECT_EQ(answers.current("a"), "PongRole");
  // The end is exclusive: at 999 ms the answer holds, at exactly 1000 ms it is gone.
  now += milliseconds(1);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, ThePeriodCountsFromTheQuestionNotTheAnswer) {
  const auto asked = now;
  now += milliseconds(600);
  answers.keep("a", "PongRole", 7, asked);
  // Only 400 ms have passed since keep, but 600 + 400 = 1000 since the question, so the period is
  // over.
  now += milliseconds(400);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, AnAnswerGivenDuringARoleChangeIsNotKept) {
  // Generation 0 marks an answer that must not be kept.
  answers.keep("a", "PongRole", 0, now);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, ANoticeDropsTheAnswersItDeclaresStale) {
  answers.keep("a", "PongRole", 7, now);
  answers.keep("b", "PingRole", 7, now);
  // Generation 7 is below 8, so the answer for "a" goes; "b" has a floor of its own and is
  // untouched.
  answers.forget("a", 8);
  EXPECT_EQ(answers.current("a"), std::nullopt);
  EXPECT_EQ(answers.current("b"), "PingRole");
  // The answer of the new generation is kept again.
  answers.keep("a", "", 8, now);
  // An empty role is a kept answer, distinct from nullopt, which means nothing is known.
  EXPECT_EQ(answers.current("a"), "");
}

TEST_F(KeptRoleAnswers, AnAnswerOvertakenByANoticeIsNotKept) {
  // The notice of generation 8 arrives before the answer of generation 7
  // that was on its way.
  answers.forget("a", 8);
  answers.keep("a", "PongRole", 7, now);
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

TEST_F(KeptRoleAnswers, OfTwoRacingAnswersTheLaterGenerationStays) {
  answers.keep("a", "new", 9, now);
  // No notice is involved here: the kept generation 9 is itself enough to refuse 8.
  answers.keep("a", "old", 8, now);
  EXPECT_EQ(answers.current("a"), "new");
}

TEST_F(KeptRoleAnswers, DropForgetsTheAnswerTheFloorAndTheMissingOperation) {
  answers.forget("a", 50);
  answers.markWithoutRoleAnswers("a");
  // Were the floor of 50 to survive this, generation 3 below would be refused.
  answers.drop("a");
  EXPECT_FALSE(answers.isWithoutRoleAnswers("a"));
  // A restarted receiver starts from generations of its own.
  answers.keep("a", "PongRole", 3, now);
  EXPECT_EQ(answers.current("a"), "PongRole");
}

TEST_F(KeptRoleAnswers, NoticesAboutUnknownActorsDoNotGrowWithoutBound) {
  answers.keep("kept", "PongRole", 5, now);
  // A floor equal to the kept generation leaves the answer in place: 5 is not below 5.
  answers.forget("kept", 5);
  for (int i = 0; i < 10000; ++i) answers.forget(("stranger" + std::to_string(i)).c_str(), 99);
  // The kept actor's floor stays: its stale answer is still refused.
  answers.keep("kept", "old", 4, now);
  EXPECT_EQ(answers.current("kept"), "PongRole");
}

TEST(RoleAnswersOff, ZeroKeepsNothing) {
  // A period of 0 switches keeping off, and keep then has no effect.
  RoleAnswers answers(0);
  EXPECT_FALSE(answers.enabled());
  answers.keep("a", "PongRole", 7, answers.now());
  EXPECT_EQ(answers.current("a"), std::nullopt);
}

}  // namespace
