/*
 * Feeds LastingFailure a clock that the tests move by hand and a sink that collects its lines, so
 * reminders ten minutes apart are checked to the second without waiting. Each call to failed is
 * one attempt at the current time, and ended closes the failure and resets its count and duration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LastingFailure.h"

using namespace tavrin;

// The reports of a failure that lasts: when it starts, every reminder
// period while it lasts, and when it ends, with how long and how many
// attempts; nothing for the attempts in between.

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class LastingFailureReports : public testing::Test {
protected:
  LastingFailure::Clock::time_point now = LastingFailure::Clock::time_point() + 1h;
  Strings lines;
  // Both callbacks use members of the fixture, which are declared above this one and therefore
  // built before it.
  LastingFailure failure{"Coordinator", [this] { return now; },
                         [this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(LastingFailureReports, StartRemindersAndEndAreTheOnlyLines) {
  failure.ended("they work again.");
  EXPECT_TRUE(lines.empty()) << "an end without a failure was reported";

  failure.failed("TRANSIENT");
  ASSERT_EQ((Strings{"Calls to Coordinator fail: TRANSIENT; trying again, reported every 10 min "
                     "while it lasts."}),
            lines);
  // Attempts for just short of the reminder period write nothing.
  for (int attempt = 2; attempt <= 40; ++attempt) {
    // 39 steps of 15 s reach 585 s; the next step below lands on exactly 600 s with attempt 41,
    // which is already due a reminder.
    now += 15s;
    failure.failed("TRANSIENT");
  }
  EXPECT_EQ(1u, lines.size());
  now += 15s;
  failure.failed("COMM_FAILURE");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Calls to Coordinator still fail after 600.0 s, 41 attempts: COMM_FAILURE", lines[1]);
  // The period runs from the last reminder: 1199 s is too early, 1200 s is due.
  now += 599s;
  failure.failed("TRANSIENT");
  EXPECT_EQ(2u, lines.size()) << "a reminder came before its period";
  now += 1s;
  failure.failed("TRANSIENT");
  EXPECT_EQ(3u, lines.size());

  // No attempt is made in these 2.5 s, yet they count, since the duration runs up to the present:
  // 1200 s + 2.5 s.
  now += 2500ms;
  EXPECT_TRUE(failure.failing());
  EXPECT_EQ(1202500ms, failure.lasted());
  failure.ended("they work again.");
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Calls to Coordinator failed for 1202.5 s, 43 attempts; they work again.", lines[3]);
  EXPECT_FALSE(failure.failing());
  EXPECT_EQ(0ms, failure.lasted());
}

TEST_F(LastingFailureReports, ANewFailureAfterTheEndIsReportedAndCountedAfresh) {
  failure.failed("TRANSIENT");
  failure.ended("they work again.");
  // The working hour between the failures enters neither the second duration nor its count.
  now += 1h;
  failure.failed("OBJECT_NOT_EXIST");
  now += 1500ms;
  failure.ended("it is dropped.");
  EXPECT_EQ((Strings{"Calls to Coordinator fail: TRANSIENT; trying again, reported every 10 min "
                     "while it lasts.",
                     "Calls to Coordinator failed for 0.0 s, 1 attempt; they work again.",
                     "Calls to Coordinator fail: OBJECT_NOT_EXIST; trying again, reported every 10 "
                     "min while it lasts.",
                     "Calls to Coordinator failed for 1.5 s, 1 attempt; it is dropped."}),
            lines);
}

}  // namespace
