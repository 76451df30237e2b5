/*
 * Drives a role and a coordinator with event strings through handle_synch and compares the file
 * each one leaves in a temporary directory with what a successor begins from. The directory in use
 * is a setting outside the owners, so the fixture sets it before a test adopts one and clears it
 * afterwards. A restart is played by setting the directory again and adopting a second owner under
 * the first one's name. Recording actors write to one event log per test, from which the order of
 * the calls to a representative is read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Coordinator.h"
#include "Events.h"
#include "RecordingActor.h"
#include "RoleBase.h"
#include "RoleStanding.h"
#include "StateDirectory.h"
#include "StateFile.h"

using namespace tavrin;

// Owners that keep their state in a state directory: a role or the
// coordinator started again begins from what it kept and hands it to the
// representatives that register; every propagation puts the value on disk
// before it unlocks a representative.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using unit::adopt;
using unit::EventLog;
using unit::recorderAt;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;
using Values = StateFile::Values;

class RecordingRole : public RoleBase {
public:
  void updateState(std::string stateName, std::string value) override {
    const std::lock_guard<std::mutex> guard(pMutex);
    applied.push_back(stateName + "=" + value);
  }
  std::string check_constraints(std::string, std::string, std::string, std::string, std::string,
                                std::string) override {
    return "";
  }
  // Returns a copy made under the mutex that updateState also takes, so the caller can compare it
  // without holding a lock.
  Strings appliedValues() {
    const std::lock_guard<std::mutex> guard(pMutex);
    return applied;
  }

private:
  std::mutex pMutex;
  Strings applied;
};

// A representative that reads its owner's file whenever it is unlocked.
class FileReadingRepresentative : public Actor {
public:
  explicit FileReadingRepresentative(StateFile fileIn) : file(std::move(fileIn)) {}

  std::string handle_synch(std::string /*sender*/, std::string message) override {
    if (Events::read(message).is(Events::kUnlock)) {
      const std::lock_guard<std::mutex> guard(pMutex);
      // The read happens inside the synchronous call, before the answer goes back, so it captures
      // what the disk held at the moment of the unlock. A value written only afterwards would be
      // missing from this snapshot.
      atUnlock.push_back(file.read().values);
    }
    return "";
  }
  std::vector<Values> valuesAtUnlock() {
    const std::lock_guard<std::mutex> guard(pMutex);
    return atUnlock;
  }

private:
  const StateFile file;
  std::mutex pMutex;
  std::vector<Values> atUnlock;
};

class KeptState : public testing::Test {
protected:
  KeptState() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "tavrin-kept-XXXXXX").string();
    directory = ::mkdtemp(pattern.data());
    EXPECT_EQ("", StateDirectory::use(directory));
  }
  ~KeptState() override {
    // The setting outlives the fixture, so it is cleared before the directory it names disappears.
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    StateDirectory::use("");
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  // The platform started again: the directory read afresh, as at a start.
  void restart() { ASSERT_EQ("", StateDirectory::use(directory)); }

  static void quietly(Actor& owner, const std::string& event) {
    StdoutCapture quiet;
    owner.handle_synch("", event);
  }

  // The synchronous messages to representative, without their tokens.
  Strings synchronousTo(const RecordingActor& representative) const {
    Strings messages;
    // Log order is kept, so the result can be compared with a whole lock, update, unlock sequence.
    for (const unit::Received& entry : log->entries())
      if (entry.receiver == representative.uan() && entry.synchronous)
        messages.push_back(unit::withoutToken(entry.message));
    return messages;
  }

  std::string directory;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(KeptState, ARoleStartedAgainBeginsFromWhatItKeptAndHandsItToItsRepresentatives) {
  const std::string name = unique("UnitKeptRole");
  RecordingRole& before = adopt(std::make_unique<RecordingRole>(), name);
  RecordingActor& rr1 = recorderAt(unique("UnitKeptRR"), log);
  quietly(before, Events::registerName(rr1.uan()));
  quietly(before, "update|weather|bad");
  quietly(before, "update|capacity|2");
  quietly(before, "update|weather|good");
  // Three updates leave two entries: the second weather value replaces "bad" in its place, so
  // weather stays ahead of capacity although it was updated last.
  const Values kept{{"weather", "good"}, {"capacity", "2"}};
  EXPECT_EQ(kept, StateFile(directory, name).read().values);

  restart();
  // The capture has to be open before the role is adopted, because the line about the kept state
  // is written during that step.
  StdoutCapture output;
  RecordingRole& after = adopt(std::make_unique<RecordingRole>(), name);
  const std::string starts = name + " starts from the state it kept in " + directory + "/" + name +
                             ".state: weather=good, capacity=2\n";
  EXPECT_NE(std::string::npos, output.text().find(starts)) << output.text();
  EXPECT_EQ((Strings{"weather=good", "capacity=2"}), after.appliedValues()) << "applied once each";
  ASSERT_TRUE(after.standing(1s));
  EXPECT_EQ(kept, after.standing(1s)->registrations.current);

  log->clear();
  RecordingActor& rr2 = recorderAt(unique("UnitKeptRR"), log);
  // No update was sent to this second role, so both values can only come from the file. They
  // travel under a single lock and unlock, in the order in which they were kept.
  quietly(after, Events::registerName(rr2.uan()));
  EXPECT_EQ((Strings{"lock", "update|weather|good", "update|capacity|2", "unlock"}), synchronousTo(rr2));
}

TEST_F(KeptState, TheCoordinatorStartedAgainIsInTheConflictItKept) {
  const std::string name = unique("UnitKeptCoordinator");
  Coordinator& before = adopt(std::make_unique<Coordinator>(), name);
  quietly(before, "update|resource|conflict");
  ASSERT_TRUE(before.hasResourceConflict());

  restart();
  StdoutCapture quiet;
  Coordinator& after = adopt(std::make_unique<Coordinator>(), name);
  // The successor has handled no event yet, so its conflict can only stem from the kept state.
  EXPECT_TRUE(after.hasResourceConflict());
  ASSERT_TRUE(after.standing(1s));
  EXPECT_EQ((Values{{"resource", "conflict"}}), after.standing(1s)->current);
}

TEST_F(KeptState, EachOwnerHasTheNewValueOnDiskBeforeAnyRepresentativeIsUnlocked) {
  const std::string roleName = unique("UnitKeptRole");
  const std::string coordinatorName = unique("UnitKeptCoordinator");
  Actor& role = adopt(std::make_unique<RecordingRole>(), roleName);
  Actor& coordinator = adopt(std::make_unique<Coordinator>(), coordinatorName);
  for (Actor* owner : {&role, &coordinator}) {
    SCOPED_TRACE(owner->uan());
    auto& representative =
        adopt(std::make_unique<FileReadingRepresentative>(StateFile(directory, owner->uan())),
              unique("UnitKeptRR"));
    // The owner has no state at this point, so registering brings no unlock and no snapshot; the
    // three expected below belong to the three updates.
    quietly(*owner, Events::registerName(representative.uan()));
    // Neighbouring values differ so that a late write shows. If the file were written after the
    // unlock, the snapshots would be empty, conflict, clear instead of conflict, clear, conflict.
    for (const char* value : {"conflict", "clear", "conflict"})
      quietly(*owner, std::string("update|resource|") + value);
    EXPECT_EQ((std::vector<Values>{
                  {{"resource", "conflict"}}, {{"resource", "clear"}}, {{"resource", "conflict"}}}),
              representative.valuesAtUnlock());
  }
}

TEST_F(KeptState, WithoutADirectoryNothingIsWritten) {
  // Cleared before the owners are adopted. The fixture's directory itself still exists, so it can
  // be checked for stray files at the end.
  ASSERT_EQ("", StateDirectory::use(""));
  RecordingRole& role = adopt(std::make_unique<RecordingRole>(), unique("UnitKeptRole"));
  Coordinator& coordinator = adopt(std::make_unique<Coordinator>(), unique("UnitKeptCoordinator"));
  RecordingActor& rr = recorderAt(unique("UnitKeptRR"), log);
  quietly(role, Events::registerName(rr.uan()));
  quietly(role, "update|weather|good");
  quietly(coordinator, "update|resource|conflict");
  EXPECT_TRUE(fs::is_empty(directory));
  EXPECT_EQ(Strings{"weather=good"}, role.appliedValues());
}

TEST_F(KeptState, AWriteThatFailsIsReportedAndThePropagationGoesOn) {
  const std::string name = unique("UnitKeptRole");
  RecordingRole& role = adopt(std::make_unique<RecordingRole>(), name);
  RecordingActor& rr = recorderAt(unique("UnitKeptRR"), log);
  quietly(role, Events::registerName(rr.uan()));
  const StateFile file(directory, name);
  // A directory now occupies the path where the owner makes its new file, so making that file
  // fails whatever the permissions of the user running the test.
  fs::create_directory(file.path() + StateFile::kNewSuffix);
  log->clear();

  testing::internal::CaptureStderr();
  quietly(role, "update|weather|good");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, errors.find(name + " cannot keep its state in " + file.path() +
                                           ": cannot make " + file.path() + StateFile::kNewSuffix))
      << errors;
  EXPECT_EQ((Strings{"lock", "update|weather|good", "unlock"}), synchronousTo(rr));
  // The failure comes before anything reaches the final path, so a reader finds no state there
  // rather than a partial one.
  EXPECT_FALSE(file.read().found);
}

}  // namespace
