/*
 * Pins down which role RoleRecruiter finds for a behavior, that is, a list of operations plus a
 * set of attributes. The table pairs matching behaviors with near misses, and an empty role means
 * that nothing fitted. A separate test lets many threads ask for the instance together and
 * compares the pointers they got.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Criteria.h"
#include "RoleRecruiter.h"

using namespace tavrin;

namespace {

struct RecruitCase {
  const char* name;
  // Written in the table as {operations, attributes}.
  criteria behavior;
  std::string role;
};

std::ostream& operator<<(std::ostream& out, const RecruitCase& c) { return out << c.name; }

class Recruiter : public testing::TestWithParam<RecruitCase> {};

TEST_P(Recruiter, MatchesTheWholeBehavior) {
  const RecruitCase& c = GetParam();
  const RoleRecruiter* recruiter = RoleRecruiter::Instance();
  EXPECT_EQ(c.role, recruiter->getRole(c.behavior));
  // Asked twice so that a lookup which alters the recruiter's state would show.
  EXPECT_EQ(c.role, recruiter->getRole(c.behavior)) << "a second lookup differs";
}

const std::vector<std::string> kSender{"start", "startType2"};
const std::vector<std::string> kPrinter{"printHelloWorld", "setRepeatTrue", "setRepeatFalse"};
const std::vector<std::string> kDummy{"doStuff", "doSomeOtherStuff"};

// A match needs the same operations in the same order, with equal letter case and blanks, and
// exactly the same attributes. For kSender, type "1" and type "2" give two different roles, while
// type "3", the key "Type" or no attribute at all give "". An entirely empty behavior is itself an
// entry and gives PongRole, but adding one attribute to it gives "".
const RecruitCase kRecruitCases[] = {
    {"Ping", {{"start", "make", "default"}, {}}, "PingRole"},
    {"PingLike", {{"start3", "make", "default"}, {}}, "pingLike"},
    {"PingOperationsReordered", {{"make", "start", "default"}, {}}, ""},
    {"PingWithOneOperationMore", {{"start", "make", "default", "stop"}, {}}, ""},
    {"SenderType1", {kSender, {{"type", "1"}}}, "HelloWorldSenderType1Role"},
    {"SenderType2", {kSender, {{"type", "2"}}}, "HelloWorldSenderType2Role"},
    {"SenderType3", {kSender, {{"type", "3"}}}, ""},
    {"SenderWithoutAttributes", {kSender, {}}, ""},
    {"SenderOperationsReversed", {{"startType2", "start"}, {{"type", "1"}}}, ""},
    {"SenderTypeKeyCase", {kSender, {{"Type", "1"}}}, ""},
    {"Printer", {kPrinter, {}}, "HelloWorldPrinterRole"},
    {"PrinterWithAttribute", {kPrinter, {{"colour", "red"}}}, ""},
    {"PrinterFirstLetterCase", {{"PrintHelloWorld", "setRepeatTrue", "setRepeatFalse"}, {}}, ""},
    {"Empty", {{}, {}}, "PongRole"},
    {"AttributesOnly", {{}, {{"type", "1"}}}, ""},
    {"PongLike", {{"A"}, {}}, "pongLike"},
    {"PongLikeLowerCase", {{"a"}, {}}, ""},
    {"DummyBothAttributes", {kDummy, {{"test1", "stuff"}, {"test2", "more stuff"}}}, "dummyRole"},
    {"DummyOneAttribute", {kDummy, {{"test1", "stuff"}}}, ""},
    {"DummyValueWithoutBlank", {kDummy, {{"test1", "stuff"}, {"test2", "morestuff"}}}, ""},
    {"OperationWithTrailingBlank", {{"A "}, {}}, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, Recruiter, testing::ValuesIn(kRecruitCases),
                         [](const testing::TestParamInfo<RecruitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RecruiterInstance, ThreadsCallingFirstAtOnceShareOneInstance) {
  constexpr int kThreads = 16;
  std::mutex mutex;
  std::condition_variable gate;
  // Guarded by mutex; it holds the threads back until all of them have been created.
  bool open = false;
  // Sized before the threads start, so the vector never reallocates and each thread writes its own
  // element without a lock.
  std::vector<RoleRecruiter*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wakeups, and also a thread that gets here after
        // notify_all: it finds open set and does not wait.
        gate.wait(lock, [&] { return open; });
      }
      seen[t] = RoleRecruiter::Instance();
    });
  {
    // Setting the flag under the lock keeps the notification from falling between a waiter's test
    // of open and its going to sleep.
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  gate.notify_all();
  // Joining first makes the threads' writes to seen visible to the loop below.
  for (std::thread& thread : threads) thread.join();
  for (RoleRecruiter* instance : seen) {
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(seen.front(), instance);
  }
  EXPECT_EQ("PingRole", seen.front()->getRole({{"start", "make", "default"}, {}}));
}

}  // namespace
