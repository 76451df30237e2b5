#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Coordinator.h"
#include "Events.h"
#include "RecordingActor.h"

// The owner's side of the lock-update-unlock protocol under faults: a
// representative that does not take part is skipped and closed one way, and
// what it missed reaches it once it answers again; one that registers late
// receives the current state.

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

// The first repair comes one retry period (1 s by default) after the fault.
constexpr auto kRepaired = 10s;

class OwnerUnderFaults : public testing::Test {
protected:
  void registerAll(std::initializer_list<RecordingActor*> representatives) {
    StdoutCapture quiet;
    for (RecordingActor* representative : representatives)
      coordinator.handle_synch("", Events::registerName(representative->uan()));
  }

  // The synchronous messages to representative, without their tokens.
  Strings synchronousTo(const RecordingActor& representative) const {
    Strings messages;
    for (const Received& entry : log->entries())
      if (entry.receiver == representative.uan() && entry.synchronous)
        messages.push_back(unit::withoutToken(entry.message));
    return messages;
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  RecordingActor& cr1 = recorderAt(unique("uan:UnitCR:faults:1"), log);
  RecordingActor& cr2 = recorderAt(unique("uan:UnitCR:faults:2"), log);
  RecordingActor& cr3 = recorderAt(unique("uan:UnitCR:faults:3"), log);
};

TEST_F(OwnerUnderFaults, ARefusingRepresentativeIsSkippedClosedAndLaterBroughtUpToDate) {
  registerAll({&cr1, &cr2, &cr3});
  cr2.answerWith(Events::kRefused);
  {
    StdoutCapture output;
    coordinator.handle_synch("", "update|resource|conflict");
    EXPECT_EQ((Strings{"Updating coordinator state", "Locking CR's...", "Sending updates...",
                       "Unlocking CR's..."}),
              output.linesStartingWith({"Updating", "Locking", "Sending", "Unlocking"}));
  }

  const Strings full{"lock", "update|resource|conflict", "unlock"};
  EXPECT_EQ(full, synchronousTo(cr1));
  EXPECT_EQ(full, synchronousTo(cr3)) << "the others' propagation did not complete";
  EXPECT_EQ(Strings{"lock"}, synchronousTo(cr2)) << "a refused lock was followed by more calls";

  // Every event of the propagation to one representative carries that
  // representative's token, and the skipped one was closed with a one-way
  // unlock of its token.
  std::map<std::string, std::set<std::string>> tokensTo;
  for (const Received& entry : log->entries()) tokensTo[entry.receiver].insert(unit::tokenOf(entry.message));
  std::set<std::string> tokens;
  for (RecordingActor* representative : {&cr1, &cr2, &cr3}) {
    ASSERT_EQ(1u, tokensTo[representative->uan()].size()) << representative->uan();
    tokens.insert(*tokensTo[representative->uan()].begin());
  }
  EXPECT_EQ(3u, tokens.size()) << "two representatives share a token";
  const std::string token = *tokensTo[cr2.uan()].begin();
  EXPECT_TRUE(Events::isToken(token)) << token;
  const Received closing{cr2.uan(), coordinator.uan(), Events::unlock(token), false};
  EXPECT_TRUE(log->waitFor(closing, 5s));

  // Once it takes part again, it receives the value it missed, under a lock
  // of a propagation of its own.
  log->clear();
  cr2.answerWith("");
  ASSERT_TRUE(log->waitUntil(
      [&](const std::vector<Received>& entries) {
        return !entries.empty() && unit::withoutToken(entries.back().message) == "unlock";
      },
      kRepaired));
  EXPECT_EQ(full, synchronousTo(cr2));
  const std::string repairToken = unit::tokenOf(log->entries().front().message);
  EXPECT_NE(token, repairToken);
  for (const Received& entry : log->entries()) EXPECT_EQ(repairToken, unit::tokenOf(entry.message));
  EXPECT_TRUE(synchronousTo(cr1).empty()) << "the repair went to a representative that had the value";
}

TEST_F(OwnerUnderFaults, ALateRegistrationReceivesEveryCurrentState) {
  registerAll({&cr1});
  {
    StdoutCapture quiet;
    coordinator.handle_synch("", "update|resource|conflict");
    coordinator.handle_synch("", "update|weather|good");
    coordinator.handle_synch("", "update|resource|free");
  }
  log->clear();

  registerAll({&cr2});

  EXPECT_EQ((Strings{"lock", "update|resource|free", "update|weather|good", "unlock"}),
            synchronousTo(cr2));
  EXPECT_TRUE(synchronousTo(cr1).empty());
}

TEST_F(OwnerUnderFaults, RegistrationIsAnsweredWithTheIncarnationThatNoticesRestarts) {
  StdoutCapture quiet;
  const std::string answer = coordinator.handle_synch("", Events::registerName(cr1.uan()));
  EXPECT_FALSE(answer.empty());
  EXPECT_EQ(answer, coordinator.handle_synch("", Events::incarnation()));
  EXPECT_EQ(answer, coordinator.handle_synch("", Events::registerName(cr1.uan())));
  Coordinator& successor = adopt(std::make_unique<Coordinator>(), unique("UnitCoordinator"));
  EXPECT_NE(answer, successor.handle_synch("", Events::incarnation()));
  EXPECT_EQ("", coordinator.handle_synch("", "register|")) << "a refused registration";
}

// Anyone may ask an owner for its incarnation, so a token that were its
// incarnation and a counter could be named by a peer before its lock was
// sent: each ends in a part that follows from no earlier one.
TEST_F(OwnerUnderFaults, TokensNameTheIncarnationAndEndInAPartNoPeerCanForesee) {
  registerAll({&cr1});
  {
    StdoutCapture quiet;
    for (int i = 0; i < 3; ++i) coordinator.handle_synch("", "update|resource|conflict");
  }
  const std::string incarnation = coordinator.handle_synch("", Events::incarnation());
  std::set<std::string> endings;
  for (const std::string& message : log->messagesTo(cr1.uan())) {
    if (unit::withoutToken(message) != "lock") continue;
    const std::string token = unit::tokenOf(message);
    EXPECT_TRUE(Events::isToken(token)) << token;
    ASSERT_EQ(0u, token.rfind(incarnation + ".", 0)) << token;
    const std::string ending = token.substr(token.rfind('.') + 1);
    EXPECT_EQ(16u, ending.size()) << token;
    endings.insert(ending);
  }
  EXPECT_EQ(3u, endings.size());
}

TEST_F(OwnerUnderFaults, ARepresentativeWithoutStateReceivesNothingOnRegistration) {
  registerAll({&cr1});
  EXPECT_TRUE(log->entries().empty());
}

}  // namespace
