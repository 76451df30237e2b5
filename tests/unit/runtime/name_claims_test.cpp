// How platforms claim names: a free name goes to one claimant, a holder that
// answers keeps it, and one shown gone is replaced under the claim of the
// level above, even when the claimant before died in the middle of its own
// takeover. Two NameClaims stand for two platforms, against a naming
// context served in this process.
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <omnithread.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPorts.h"
#include "MapNamingContext.h"
#include "Messenger_i.h"
#include "NameClaims.h"
#include "NamingPath.h"
#include "RecordingActor.h"
#include "Servants.h"

using namespace tavrin;

namespace {

using State = Predecessor::State;
using Yields = NameClaims::Yields;

using unit::MapNamingContext;
using unit::SilentListener;

CORBA::Object_ptr referenceAt(int port) { return unit::referenceAt(port, "Claimant"); }

// The reference of a platform that was killed: nothing listens at its port.
CORBA::Object_ptr goneObject() { return referenceAt(SilentListener().port); }

constexpr int kProbeTimeoutMs = 300;

class NameClaimsTest : public ::testing::Test {
protected:
  NameClaimsTest()
      : naming(new MapNamingContext),
        root(naming->_this()),
        first(root.in(), unit::rootPoa(), kProbeTimeoutMs),
        second(root.in(), unit::rootPoa(), kProbeTimeoutMs),
        name(unit::unique("uan:UnitClaimed:p:1")) {}

  void put(int level, CORBA::Object_ptr holder) { root->rebind(NamingPath::claimName(name, level), holder); }
  bool isBound(int level) { return naming->isBound(NamingPath::claimName(name, level)); }
  // An object that answers: an actor of a third platform.
  CORBA::Object_ptr liveObject() {
    unit::RecordingActor& actor =
        unit::recorderAt(unit::unique("UnitLive"), std::make_shared<unit::EventLog>());
    return unit::activate(new Messenger_i(&actor))._retn();
  }

  MapNamingContext* naming;  // lives as long as the process, as servants do
  CosNaming::NamingContext_var root;
  NameClaims first;
  NameClaims second;
  const std::string name;
};

TEST_F(NameClaimsTest, AFreeNameGoesToOneClaimant) {
  const NameClaims::Outcome won = first.claim(name, Yields::UnlessItAnswers);
  EXPECT_TRUE(won.won);
  EXPECT_EQ(State::None, won.holder.state());
  for (const Yields yields : {Yields::UnlessItAnswers, Yields::OnlyWhenGone}) {
    const NameClaims::Outcome lost = second.claim(name, yields);
    EXPECT_FALSE(lost.won);
    EXPECT_EQ(State::Answers, lost.holder.state());
  }
  EXPECT_TRUE(first.claim(name, Yields::UnlessItAnswers).won);
  EXPECT_FALSE(isBound(1));

  first.releaseAll();
  EXPECT_FALSE(isBound(0));
  EXPECT_TRUE(second.claim(name, Yields::OnlyWhenGone).won);
}

TEST_F(NameClaimsTest, AGoneHolderIsReplaced) {
  CORBA::Object_var gone = goneObject();
  put(0, gone.in());
  root->rebind(NamingPath::bindingName(name), gone.in());
  const NameClaims::Outcome won = first.claim(name, Yields::OnlyWhenGone);
  EXPECT_TRUE(won.won);
  // What the line of the takeover names: the actor bound under the name.
  EXPECT_EQ(State::Gone, won.holder.state()) << won.holder.reason();
  EXPECT_FALSE(isBound(1));
  EXPECT_EQ(State::Answers, second.claim(name, Yields::UnlessItAnswers).holder.state());
}

TEST_F(NameClaimsTest, AClaimantThatDiedInItsTakeoverIsReplacedOneLevelHigher) {
  CORBA::Object_var gone = goneObject();
  CORBA::Object_var diedInTakeover = goneObject();
  put(0, gone.in());
  put(1, diedInTakeover.in());
  EXPECT_TRUE(first.claim(name, Yields::OnlyWhenGone).won);
  EXPECT_FALSE(isBound(1));
  EXPECT_FALSE(isBound(2));
  EXPECT_FALSE(second.claim(name, Yields::UnlessItAnswers).won);
}

// Two platforms that found the same gone holder claim at the same moment,
// again and again: one wins each time, and the claim leads to it.
TEST_F(NameClaimsTest, OfTwoClaimantsAtOnceOneWins) {
  for (int round = 0; round < 20; ++round) {
    const std::string contested = name + "/" + std::to_string(round);
    CORBA::Object_var gone = goneObject();
    root->rebind(NamingPath::claimName(contested, 0), gone.in());
    root->rebind(NamingPath::bindingName(contested), gone.in());
    std::atomic<int> ready{0};
    NameClaims::Outcome outcomes[2] = {{false, Predecessor::none()}, {false, Predecessor::none()}};
    NameClaims* claimants[2] = {&first, &second};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        omni_thread::ensure_self self;
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        outcomes[i] = claimants[i]->claim(contested, Yields::OnlyWhenGone);
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(outcomes[0].won, outcomes[1].won) << "round " << round;
    const int winner = outcomes[0].won ? 0 : 1;
    EXPECT_EQ(State::Answers, outcomes[1 - winner].holder.state()) << outcomes[1 - winner].holder.reason();
    EXPECT_FALSE(naming->isBound(NamingPath::claimName(contested, 1)));
    // The loser asks again and finds the winner.
    EXPECT_FALSE(claimants[1 - winner]->claim(contested, Yields::UnlessItAnswers).won);
    EXPECT_TRUE(claimants[winner]->claim(contested, Yields::UnlessItAnswers).won);
  }
}

TEST_F(NameClaimsTest, AHolderThatMayResume) {
  SilentListener silent;
  CORBA::Object_var hung = referenceAt(silent.port);
  put(0, hung.in());
  // One actor for the deployment keeps its name while it may resume...
  const NameClaims::Outcome refused = first.claim(name, Yields::OnlyWhenGone);
  EXPECT_FALSE(refused.won);
  EXPECT_EQ(State::Hung, refused.holder.state());
  // ...a platform's numbered name goes to the platform started again.
  EXPECT_TRUE(first.claim(name, Yields::UnlessItAnswers).won);

  // A claimant that may resume in the middle of a takeover may still
  // finish it: nobody replaces it.
  const std::string other = name + "b";
  CORBA::Object_var gone = goneObject();
  root->rebind(NamingPath::claimName(other, 0), gone.in());
  root->rebind(NamingPath::claimName(other, 1), hung.in());
  const NameClaims::Outcome waiting = second.claim(other, Yields::UnlessItAnswers);
  EXPECT_FALSE(waiting.won);
  EXPECT_EQ(State::Hung, waiting.holder.state());
}

TEST_F(NameClaimsTest, AnActorBoundWithoutAClaimKeepsTheName) {
  CORBA::Object_var live = liveObject();
  root->rebind(NamingPath::bindingName(name), live.in());
  const NameClaims::Outcome lost = first.claim(name, Yields::UnlessItAnswers);
  EXPECT_FALSE(lost.won);
  EXPECT_EQ(State::Answers, lost.holder.state());
  // The claim made on the way is given up.
  EXPECT_FALSE(isBound(0));
}

// A start-up claims its platform name once, not each name, and looks at the
// names' bindings with one listing.
TEST_F(NameClaimsTest, AStartUpClaimsItsPlatformNameOnceAndLooksOnlyAtTheNamesBound) {
  const std::string platform = unit::unique("unitplatform");
  const std::string free = name + "a";
  const std::string kept = name + "b";
  const std::string after = name + "c";
  CORBA::Object_var live = liveObject();
  root->rebind(NamingPath::bindingName(kept), live.in());
  const std::vector<NameClaims::Outcome> stopped = first.claimStartup(platform, {free, kept, after});
  // Up to the first name lost: to an actor bound without a claim, which answers.
  ASSERT_EQ(2u, stopped.size());
  EXPECT_TRUE(stopped[0].won);
  EXPECT_EQ(State::None, stopped[0].holder.state());
  EXPECT_FALSE(stopped[1].won);
  EXPECT_EQ(State::Answers, stopped[1].holder.state());
  EXPECT_EQ(1, naming->listings);
  // No name has a claim of its own: the platform name holds them.
  for (const std::string& each : {free, kept, after})
    EXPECT_FALSE(naming->isBound(NamingPath::claimName(each, 0)));
  EXPECT_TRUE(naming->isBound(NamingPath::platformClaimName(platform, 0)));
  EXPECT_TRUE(first.claim(free, Yields::UnlessItAnswers).won);

  // Another platform of that name loses the first name, to the holder that answers.
  const std::vector<NameClaims::Outcome> refused = second.claimStartup(platform, {free, after});
  ASSERT_EQ(1u, refused.size());
  EXPECT_FALSE(refused[0].won);
  EXPECT_EQ(State::Answers, refused[0].holder.state());
  EXPECT_EQ(1, naming->listings);
  first.releaseAll();
  EXPECT_FALSE(naming->isBound(NamingPath::platformClaimName(platform, 0)));
}

TEST_F(NameClaimsTest, AStartUpTakesOverAGonePlatformAndKeepsOutASingleClaimThatAnswers) {
  const std::string platform = unit::unique("unitrestarted");
  const std::string fresh = name + "a";
  const std::string restarted = name + "b";
  CORBA::Object_var gone = goneObject();
  root->rebind(NamingPath::platformClaimName(platform, 0), gone.in());
  root->rebind(NamingPath::bindingName(restarted), gone.in());
  const std::vector<NameClaims::Outcome> won = second.claimStartup(platform, {fresh, restarted});
  ASSERT_EQ(2u, won.size());
  EXPECT_TRUE(won[0].won && won[1].won);
  EXPECT_EQ(State::None, won[0].holder.state());
  EXPECT_EQ(State::Gone, won[1].holder.state());
  EXPECT_FALSE(naming->isBound(NamingPath::platformClaimName(platform, 1)));
  EXPECT_FALSE(first.claimStartup(platform, {fresh}).at(0).won);
  second.releaseAll();

  // A name claimed on its own by a platform that answers (one of that
  // platform name making actors at its console) stays with it.
  const std::string single = name + "c";
  ASSERT_TRUE(first.claim(single, Yields::UnlessItAnswers).won);
  const std::vector<NameClaims::Outcome> lost = second.claimStartup(platform, {fresh, single});
  ASSERT_EQ(2u, lost.size());
  EXPECT_TRUE(lost[0].won);
  EXPECT_FALSE(lost[1].won);
  EXPECT_EQ(State::Answers, lost[1].holder.state());
}

}  // namespace
