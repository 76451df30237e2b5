#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CoordinationEvents.h"
#include "Coordinator.h"
#include "Events.h"
#include "PlatformSettings.h"
#include "RecordingActor.h"
#include "StateDigest.h"
#include "StateLock.h"

using namespace tavrin;

// State that a peer sets on a representative behind its owner's back: a
// token-less update from anyone but the owner is refused once the owner is
// known to send tokens, and whatever gets through (an update in the owner's
// name, or with a token a peer learnt) is found by the owner's digest
// comparison and repaired.

namespace {

using namespace std::chrono_literals;
using unit::adopt;
using unit::EventLog;
using unit::Received;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;

const std::string kOwner = "Coordinator";
const std::string kStranger = "uan:Peer:elsewhere:1";
const std::string kOwnersAnswer = "5f3a9c2e1d7b4a60";

// A representative's lock whose owner is kOwner; what it writes on standard
// error is kept.
class TokenLessUpdates : public testing::Test {
protected:
  TokenLessUpdates() {
    lock.setHolderName("uan:CRFDM:unit:1");
    lock.setOwner(kOwner);
    testing::internal::CaptureStderr();
  }
  ~TokenLessUpdates() override {
    if (!errorsRead) testing::internal::GetCapturedStderr();
  }
  std::string errors() {
    errorsRead = true;
    return testing::internal::GetCapturedStderr();
  }
  std::optional<std::string> answer(const std::string& sender, const std::string& event) {
    return lock.answerOwner(Events::read(event), sender, [&] { ++applied; });
  }
  void registered(const std::optional<std::string>& ownersAnswer) {
    lock.applyRegistrationAnswer(ownersAnswer, [](const std::string&, const std::string&) {});
  }

  StateLock lock;
  std::atomic<int> applied{0};
  bool errorsRead = false;
};

TEST_F(TokenLessUpdates, FromAnotherSenderAreRefusedOnceTheRegistrationAnswerShowsTokens) {
  registered(kOwnersAnswer);
  EXPECT_TRUE(lock.ownerSendsTokens());
  EXPECT_EQ(std::optional<std::string>(Events::kRefused), answer(kStranger, "update|resource|clear"));
  EXPECT_EQ(std::optional<std::string>(Events::kRefused), answer("", "update|resource|clear"));
  EXPECT_EQ(0, applied);
  EXPECT_EQ(0u, lock.standing().values.count("resource")) << "a refused update was remembered";
  EXPECT_NE(std::string::npos, errors().find("uan:CRFDM:unit:1 refuses an update without a token from \"" +
                                             kStranger + "\": its owner Coordinator sends tokens."));
}

TEST_F(TokenLessUpdates, FromTheOwnerAreAppliedAsBefore) {
  registered(kOwnersAnswer);
  EXPECT_EQ(std::optional<std::string>(""), answer(kOwner, "update|resource|conflict"));
  EXPECT_EQ(1, applied);
}

// An owner written after the simplest form of the protocol answers a
// registration with nothing and never sends a token: its updates, and
// anyone's, are applied as they come.
TEST_F(TokenLessUpdates, AreAppliedFromAnyoneWhenTheOwnerAnsweredNoIncarnation) {
  registered(std::string());
  EXPECT_FALSE(lock.ownerSendsTokens());
  EXPECT_EQ(std::optional<std::string>(""), answer(kOwner, "update|resource|conflict"));
  EXPECT_EQ(std::optional<std::string>(""), answer(kStranger, "update|resource|clear"));
  EXPECT_EQ(2, applied);
}

TEST_F(TokenLessUpdates, AreAppliedFromAnyoneWhileNoOwnerAnswered) {
  registered(std::nullopt);
  EXPECT_FALSE(lock.ownerSendsTokens());
  EXPECT_EQ(std::optional<std::string>(""), answer(kStranger, "update|resource|clear"));
  EXPECT_EQ(1, applied);
}

TEST_F(TokenLessUpdates, ATokenedLockInTheOwnersNameShowsTokensAndAStrangersDoesNot) {
  ASSERT_EQ(std::optional<std::string>(""), answer(kStranger, "lock|peer.1"));
  ASSERT_EQ(std::optional<std::string>(""), answer(kStranger, "unlock|peer.1"));
  EXPECT_FALSE(lock.ownerSendsTokens()) << "a stranger's tokens said something of the owner";
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "lock|owner.1"));
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "unlock|owner.1"));
  EXPECT_TRUE(lock.ownerSendsTokens());
  EXPECT_EQ(std::optional<std::string>(Events::kRefused), answer(kStranger, "update|resource|clear"));
}

// The owner's answer to the registration decides, before its first lock
// can arrive: a stranger's token-less update is refused whether it comes
// before that lock, during the propagation or after it.
TEST_F(TokenLessUpdates, TheRefusalDoesNotDependOnWhetherTheOwnersFirstLockCameFirst) {
  for (int round = 0; round < 200; ++round) {
    StateLock representative;
    representative.setOwner(kOwner);
    representative.applyRegistrationAnswer(kOwnersAnswer, [](const std::string&, const std::string&) {});
    const std::string token = "owner." + std::to_string(round);
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    auto owner = std::async(std::launch::async, [&] {
      started.wait();
      representative.answerOwner(Events::read(Events::lock(token)), kOwner, [] {});
      representative.answerOwner(Events::read(Events::update("resource", "conflict", token)), kOwner, [] {});
      representative.answerOwner(Events::read(Events::unlock(token)), kOwner, [] {});
    });
    auto stranger = std::async(std::launch::async, [&] {
      started.wait();
      return representative.answerOwner(Events::read("update|resource|clear"), kStranger, [] {});
    });
    go.set_value();
    owner.get();
    ASSERT_EQ(std::optional<std::string>(Events::kRefused), stranger.get()) << "round " << round;
    ASSERT_EQ("conflict", representative.standing().values.at("resource")) << "round " << round;
  }
}

// A peer that learnt no live token cannot update under the lock of the
// propagation that holds it, whatever name it sends in.
TEST_F(TokenLessUpdates, AnUpdateWithAnotherPropagationsTokenIsRefusedWhoeverSendsIt) {
  registered(kOwnersAnswer);
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "lock|owner.7"));
  EXPECT_EQ(std::optional<std::string>(Events::kRefused), answer(kOwner, "update|resource|evil|peer.1"));
  EXPECT_EQ(std::optional<std::string>(Events::kRefused), answer(kStranger, "update|resource|evil|peer.1"));
  EXPECT_EQ(std::optional<std::string>(Events::kRefused), answer(kOwner, "update|resource|evil"))
      << "a token-less update got in under a propagation's lock";
  EXPECT_EQ(std::optional<std::string>(""), answer(kOwner, "update|resource|conflict|owner.7"));
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "unlock|owner.7"));
  EXPECT_EQ(1, applied);
  EXPECT_EQ("conflict", lock.standing().values.at("resource"));
}

TEST(StateDigest, CoversTheNamedStatesOnlyAndTellsAnAbsentOneFromAnEmptyValue) {
  const std::map<std::string, std::string> held{{"resource", "conflict"}, {"weather", ""}};
  const StateDigest::ValueOf valueOf = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = held.find(name);
    if (found == held.end()) return std::nullopt;
    return found->second;
  };
  const std::string resource = StateDigest::of({"resource"}, valueOf);
  EXPECT_TRUE(StateDigest::isDigest(resource)) << resource;
  EXPECT_EQ(resource,
            StateDigest::of({"resource"}, [](const std::string&) { return std::string("conflict"); }));
  EXPECT_NE(resource, StateDigest::of({"resource"}, [](const std::string&) { return std::string("clear"); }));
  EXPECT_NE(StateDigest::of({"weather"}, valueOf),
            StateDigest::of({"weather"}, [](const std::string&) { return std::nullopt; }));
  EXPECT_NE(StateDigest::of({"resource", "weather"}, valueOf), StateDigest::of({"resourceweather"}, valueOf));
}

TEST(StateDigest, AnswersOfAnyOtherFormAreNone) {
  EXPECT_FALSE(StateDigest::isDigest(""));
  EXPECT_FALSE(StateDigest::isDigest("refused"));
  EXPECT_FALSE(StateDigest::isDigest("5F3A9C2E1D7B4A60"));
  EXPECT_FALSE(StateDigest::isDigest("5f3a9c2e1d7b4a6"));
  EXPECT_TRUE(StateDigest::isDigest("5f3a9c2e1d7b4a60"));
}

TEST_F(TokenLessUpdates, ADigestQuestionIsAnsweredWithTheDigestOfTheValuesApplied) {
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "lock|owner.1"));
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "update|resource|conflict|owner.1"));
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "unlock|owner.1"));
  const auto conflict = [](const std::string&) -> std::optional<std::string> {
    return std::string("conflict");
  };
  EXPECT_EQ(std::optional<std::string>(StateDigest::of({"resource"}, conflict)),
            answer(kOwner, "digest|resource"));
  EXPECT_EQ(
      std::optional<std::string>(StateDigest::of({"resource", "weather"},
                                                 [](const std::string& name) -> std::optional<std::string> {
                                                   if (name == "resource") return std::string("conflict");
                                                   return std::nullopt;
                                                 })),
      answer(kStranger, "digest|resource|weather"));
  EXPECT_EQ(std::optional<std::string>(""), answer(kOwner, "update|resource|clear"));
  EXPECT_NE(std::optional<std::string>(StateDigest::of({"resource"}, conflict)),
            answer(kOwner, "digest|resource"))
      << "a forged value left the digest as the owner's";
}

// The owner's side: every retry period it asks its representatives for
// their digests, and repairs one whose digest is not its own.
class ForgedRepresentativeState : public testing::Test {
protected:
  ForgedRepresentativeState() {
    StdoutCapture quiet;
    coordinator.handle_synch("", Events::registerName(cr.uan()));
    coordinator.handle_synch("", "update|resource|conflict");
  }
  // The owner and its representative live on, and go on asking: the
  // answers no longer look at this test.
  ~ForgedRepresentativeState() override { cr.answerDigestsWith(nullptr); }

  // The representative answers the digest of the latest resource value it
  // was sent, by its owner or by anyone: what a representative holds.
  void answerWhatItWasSent() {
    cr.answerDigestsWith([this](const std::string& question) {
      std::optional<std::string> held;
      for (const Received& entry : log->entries()) {
        const Events::Event event = Events::read(entry.message);
        if (entry.receiver == cr.uan() && event.is(Events::kUpdate)) held = event.field(2);
      }
      {
        std::lock_guard<std::mutex> guard(questionsMutex);
        questions.push_back(question);
      }
      return StateDigest::of(
          CoordinationEvents::digest(Events::read(question)).stateNames,
          [&](const std::string& name) { return name == Events::kResource ? held : std::nullopt; });
    });
  }

  bool repairedWithin(std::chrono::milliseconds bound) {
    return log->waitUntil(
        [&](const std::vector<Received>& entries) {
          for (const Received& entry : entries)
            if (entry.receiver == cr.uan() && Events::read(entry.message).is(Events::kUnlock)) return true;
          return false;
        },
        bound);
  }

  Strings synchronousTo(const RecordingActor& representative) const {
    Strings messages;
    for (const Received& entry : log->entries())
      if (entry.receiver == representative.uan() && entry.synchronous)
        messages.push_back(unit::withoutToken(entry.message));
    return messages;
  }

  const std::chrono::milliseconds retryPeriod{PlatformSettings::configuration().getCoordinationRetryMs()};
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  RecordingActor& cr = recorderAt(unique("uan:UnitCR:forged:1"), log);
  std::mutex questionsMutex;
  Strings questions;
};

TEST_F(ForgedRepresentativeState, ARepresentativeWhoseDigestDiffersIsRepairedWithinTwoRetryPeriods) {
  answerWhatItWasSent();
  ASSERT_TRUE(log->waitForDigestQueries(1, 10 * retryPeriod)) << "the owner asked no digest";
  {
    std::lock_guard<std::mutex> guard(questionsMutex);
    EXPECT_EQ("digest|resource", questions.front()) << "the question names the owner's states";
  }
  EXPECT_TRUE(synchronousTo(cr) == (Strings{"lock", "update|resource|conflict", "unlock"}))
      << "a representative holding the owner's state was repaired";

  log->clear();
  StdoutCapture output;
  testing::internal::CaptureStderr();
  const auto forged = std::chrono::steady_clock::now();
  cr.handle_synch(kOwner, "update|resource|clear");
  const bool repaired = repairedWithin(2 * retryPeriod + 1s);
  const auto took = std::chrono::steady_clock::now() - forged;
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(repaired) << "not repaired within two retry periods";
  EXPECT_EQ((Strings{"update|resource|clear", "lock", "update|resource|conflict", "unlock"}),
            synchronousTo(cr));
  EXPECT_LE(took, 2 * retryPeriod + 1s);
  EXPECT_NE(std::string::npos,
            errors.find(cr.uan() + " holds a state that " + coordinator.uan() +
                        " did not propagate: it is sent " + coordinator.uan() + "'s current values again."))
      << errors;

  // Repaired, it is compared and left alone.
  ASSERT_TRUE(log->waitForDigestQueries(log->digestQueries() + 2, 10 * retryPeriod));
  EXPECT_EQ(4u, synchronousTo(cr).size()) << "a repaired representative was repaired again";
}

// A representative of an older build, or written elsewhere, answers the
// question with nothing: it is not compared, and nothing is said of it.
TEST_F(ForgedRepresentativeState, ARepresentativeThatAnswersNoDigestIsLeftAsItIs) {
  log->clear();
  StdoutCapture output;
  testing::internal::CaptureStderr();
  cr.handle_synch(kOwner, "update|resource|clear");
  const bool asked = log->waitForDigestQueries(3, 20 * retryPeriod);
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(asked);
  EXPECT_EQ(Strings{"update|resource|clear"}, synchronousTo(cr)) << "one that knows no digest was repaired";
  EXPECT_EQ("", errors);
}

}  // namespace

namespace {

// The representative keeps the values of a bounded number of states: states
// a peer made up take no place that the owner's need.
TEST_F(TokenLessUpdates, StatesAPeerMadeUpDoNotKeepOutTheOwnersFromTheDigest) {
  const auto owners = [](const std::string& name) -> std::optional<std::string> {
    if (name == "resource") return std::string("conflict");
    if (name == "weather") return std::string("good");
    return std::nullopt;
  };
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "update|resource|conflict"));
  ASSERT_EQ(std::optional<std::string>(StateDigest::of({"resource"}, owners)),
            answer(kOwner, "digest|resource"));
  for (int i = 0; i < 100; ++i) answer(kOwner, "update|madeUp" + std::to_string(i) + "|x");
  ASSERT_EQ(std::optional<std::string>(""), answer(kOwner, "update|weather|good"));
  EXPECT_EQ(std::optional<std::string>(StateDigest::of({"resource", "weather"}, owners)),
            answer(kOwner, "digest|resource|weather"));
}

}  // namespace
