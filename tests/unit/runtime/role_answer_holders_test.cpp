#include "RoleAnswerHolders.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Actor.h"
#include "Messenger_i.h"
#include "RecordingActor.h"
#include "RoleAnswers.h"
#include "Servants.h"

using namespace tavrin;

namespace {

using std::chrono::milliseconds;
using Clock = RoleAnswerHolders::Clock;

constexpr std::uint32_t kLeaseMs = 1000;

// A loopback port that refuses connections for the life of the process:
// bound, so no one else takes it, but not listening.
int refusingPort() {
  static const int port = [] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

// A holder whose platform cannot be reached: every call to it is refused.
RoleAnswerHolder_var unreachableHolder(const std::string& key) {
  CORBA::Object_var object = unit::orb()->string_to_object(
      ("corbaloc::127.0.0.1:" + std::to_string(refusingPort()) + "/" + key).c_str());
  return RoleAnswerHolder::_unchecked_narrow(object.in());
}

// A holder of this process, which hears the notice.
RoleAnswerHolder_var reachableHolder(RoleAnswers*& servant) {
  servant = new RoleAnswers(60000);  // served for the life of the process
  CORBA::Object_var object = unit::rootPoa()->servant_to_reference(servant);
  return RoleAnswerHolder::_narrow(object.in());
}

// The answers of one actor leased to holders, on a clock the test moves; a
// role change's wait moves it too, and is recorded.
class RoleChangeWait : public testing::Test {
protected:
  Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point now = start;
  std::vector<Clock::time_point> waitedUntil;
  RoleAnswerHolders holders{kLeaseMs, [this] { return now; },
                            [this](Clock::time_point until) {
                              waitedUntil.push_back(until);
                              now = until;
                            }};
  const std::string actor = "uan:Probe:here:1";

  void handOut(RoleAnswerHolder_ptr holder, int atMs) {
    now = start + milliseconds(atMs);
    ASSERT_NE(holders.enter(actor, holder), 0u);
  }
  // The change at atMs; until when it waited, if it did.
  std::optional<Clock::time_point> changeAt(int atMs) {
    now = start + milliseconds(atMs);
    { const RoleAnswerHolders::Change change(actor, holders); }
    if (waitedUntil.empty()) return std::nullopt;
    EXPECT_EQ(waitedUntil.size(), 1u);
    return waitedUntil.back();
  }
};

TEST_F(RoleChangeWait, AToldHolderCostsNoWaitAndForgetsItsAnswer) {
  RoleAnswers* servant = nullptr;
  RoleAnswerHolder_var holder = reachableHolder(servant);
  now = start;
  const std::uint64_t generation = holders.enter(actor, holder.in());
  servant->keep(actor, "PongRole", generation, servant->now(), kLeaseMs);
  ASSERT_EQ(servant->current(actor), "PongRole");
  EXPECT_EQ(changeAt(300), std::nullopt);
  EXPECT_EQ(servant->current(actor), std::nullopt);
}

// Holders that cannot be told keep their answers until their leases run
// out: the change waits until the last of those leases ends, and no longer.
TEST_F(RoleChangeWait, AnUntoldHolderIsWaitedForUntilItsLeaseEnds) {
  struct Case {
    const char* name;
    // (holder, ms): answers handed out to holders that cannot be told.
    std::vector<std::pair<int, int>> handOuts;
    int changeAtMs;
    std::optional<int> waitsUntilMs;
  };
  const std::vector<Case> cases = {
      {"lease running", {{0, 0}}, 300, 1000},
      {"lease over", {{0, 0}}, 1000, std::nullopt},
      {"the later lease counts", {{0, 0}, {1, 400}}, 500, 1400},
      {"a lease counts from its renewal", {{0, 0}, {0, 300}}, 700, 1300},
  };
  int key = 0;
  for (const Case& c : cases) {
    waitedUntil.clear();
    std::vector<RoleAnswerHolder_var> unreachable;
    for (int i = 0; i < 2; ++i) unreachable.push_back(unreachableHolder("holder" + std::to_string(++key)));
    for (const auto& [holder, atMs] : c.handOuts) handOut(unreachable[holder].in(), atMs);
    const std::optional<Clock::time_point> waited = changeAt(c.changeAtMs);
    if (c.waitsUntilMs) {
      ASSERT_TRUE(waited.has_value()) << c.name;
      EXPECT_EQ(*waited, start + milliseconds(*c.waitsUntilMs)) << c.name;
    } else {
      EXPECT_FALSE(waited.has_value()) << c.name;
    }
  }
}

TEST_F(RoleChangeWait, AnswersAreNotLeasedWhileTheRoleChangesNorWithALeaseOfZero) {
  RoleAnswerHolder_var holder = unreachableHolder("changing");
  {
    const RoleAnswerHolders::Change change(actor, holders);
    EXPECT_EQ(holders.enter(actor, holder.in()), 0u);
  }
  // Nothing was leased during the change, so the next one does not wait.
  EXPECT_EQ(changeAt(0), std::nullopt);

  RoleAnswerHolders none{0, [this] { return now; }, [](Clock::time_point) { FAIL(); }};
  EXPECT_EQ(none.enter(actor, holder.in()), 0u);
}

// An actor type that answers "role" from state of its own: no role change
// of the base follows that state, so its answer is never leased.
class SelfAnswering : public Actor {
public:
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "role") return "HelloWorldPrinterRole";
    return Actor::handle_synch(sender, message);
  }
};

// One that passes the query to the base but changes the answer.
class Rewording : public Actor {
public:
  std::string handle_synch(std::string sender, std::string message) override {
    return "my " + Actor::handle_synch(sender, message);
  }
};

// One that answers its own messages and leaves "role" to the base.
class PassingOn : public Actor {
public:
  std::string handle_synch(std::string sender, std::string message) override {
    if (message == "total") return "3";
    return Actor::handle_synch(sender, message);
  }
};

TEST(RoleAnswerOfAnActorType, IsLeasedOnlyWhenTheBaseGaveIt) {
  RoleAnswers* kept = nullptr;
  RoleAnswerHolder_var holder = reachableHolder(kept);
  struct Case {
    const char* name;
    Actor* actor;
    bool leased;
  };
  const std::vector<Case> cases = {
      {"the base", new Actor, true},
      {"passing on", new PassingOn, true},
      {"answering itself", new SelfAnswering, false},
      {"rewording the base", new Rewording, false},
  };
  for (const Case& c : cases) {
    // Kept for the process, as the factory keeps its actors.
    unit::keepForProcess(std::unique_ptr<Actor>(c.actor));
    Messenger_i servant(c.actor);
    CORBA::ULongLong generation = 99;
    CORBA::ULong leaseMs = 99;
    CORBA::String_var role = servant.leased_role_answer("", holder.in(), generation, leaseMs);
    EXPECT_EQ(std::string(role.in()), c.actor->handle_synch("", "role")) << c.name;
    EXPECT_EQ(generation != 0, c.leased) << c.name;
    EXPECT_EQ(leaseMs != 0, c.leased) << c.name;
  }
}

}  // namespace
