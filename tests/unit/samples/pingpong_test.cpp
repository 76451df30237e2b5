#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ConcurrentPing.h"
#include "ConcurrentPong.h"
#include "PingActor.h"
#include "PongActor.h"
#include "RecordingActor.h"
#include "UANManager.h"

using namespace tavrin;
using namespace tavrin::samples;

namespace {

using unit::EventLog;
using unit::RecordingActor;
using unit::StdoutCapture;
using unit::unique;
using Strings = std::vector<std::string>;

// Beginnings of the lines that belong to a run; filtering by them keeps other output out of the
// comparisons and of the line counts.
const Strings kRunLines{"Ping ", "Messages transferred: ", "Total time: ", "Average message time: "};

// A ping whose id is chosen by the test (the id picks its pong and its table
// slots), registered locally under a UAN of its own.
PingActor& pingWithId(int id) {
  auto ping = std::make_unique<PingActor>();
  ActorName name = UANManager::Instance()->generateName(
      unique("uan:PingActor:unit") + ":" + std::to_string(id), ping.get(), true);
  // Type and id are set by hand, so they are certain whatever the generated name holds. This must
  // happen before setName, which gives the finished name to the ping.
  name.type = "PingActor";
  name.id = id;
  // Ownership moves to keep, which leaves the local pointer empty, so the kept reference is used
  // from here on. The object itself stays where it was, and the address given to generateName
  // remains valid.
  PingActor& kept = unit::keep(std::move(ping));
  kept.setName(name);
  return kept;
}

// The UAN that "cc" points a ping with this id at.
std::string ccTarget(int id) { return "uan:PongActor:stuff:" + std::to_string(id); }

void expectSummary(const Strings& lines, std::size_t from) {
  ASSERT_GE(lines.size(), from + 3);
  EXPECT_EQ("Messages transferred: 10", lines[from]);
  EXPECT_TRUE(std::regex_match(lines[from + 1], std::regex("Total time: [0-9]+ sec\\."))) << lines[from + 1];
  EXPECT_TRUE(std::regex_match(lines[from + 2], std::regex("Average message time: [0-9]+(\\.[0-9])?")))
      << lines[from + 2];
}

// The benchmark carries large messages, and a ping counts only a message of
// 50 characters or more as a reply.
TEST(PingPongPayload, BothAreNineHundredNinetyNineCharacters) {
  PingActor ping;
  PongActor pong;
  EXPECT_EQ(999u, std::string(ping.payload()).size());
  EXPECT_EQ(999u, std::string(pong.payload()).size());
}

TEST(PingTarget, NamedByConventionFromTheId) {
  PingActor& ping = pingWithId(7);
  const struct {
    const char* keyword;
    const char* target;
  } cases[] = {{"default", "uan:PongActor:localhost:7"},
               {"cc", "uan:PongActor:stuff:7"},
               {"default", "uan:PongActor:localhost:7"}};
  for (const auto& c : cases) {
    StdoutCapture output;
    ping.handle("x", c.keyword);
    EXPECT_EQ(std::string("Using sender: ") + c.target + "\n", output.text()) << c.keyword;
    EXPECT_EQ(c.target, ping.getDestActor());
  }
}

// A ping pointed at a recorder, so each payload it sends is seen and no
// reply comes back by itself.
class PingAgainstRecorder : public testing::Test {
protected:
  // The recorder takes the name of the pong before "cc" points the ping at it. The log it needs
  // exists already, since members are built before SetUp runs.
  void SetUp() override {
    unit::recorderAt(ccTarget(id), log);
    StdoutCapture quiet;
    ping.handle("x", "cc");
  }

  std::vector<std::string> sent() const { return log->messagesTo(ccTarget(id)); }

  // Declared before the ping, whose initialiser uses it.
  const int id = 44;
  PingActor& ping = pingWithId(id);
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

// The limit lies between 49 and 50 characters, and length outranks content: "start" followed by 45
// more characters is a reply, not a start. A reply counts once for itself and once for the payload
// sent in return, hence "received 1" and "sent 2".
TEST_F(PingAgainstRecorder, RepliesAreRecognisedByLengthOnly) {
  const struct {
    const char* name;
    std::string message;
    Strings lines;
    std::size_t sends;
  } cases[] = {
      {"49 characters", std::string(49, 'x'), {}, 0},
      {"short unknown word", "hello", {}, 0},
      {"50 characters", std::string(50, 'x'), {"Ping received 1", "Ping sent 2"}, 1},
      {"start and more", "start" + std::string(45, 'x'), {"Ping received 1", "Ping sent 2"}, 1},
      {"start", "start", {"Ping sent 0"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      StdoutCapture quiet;
      ping.handle("x", "start");  // a fresh count: the first reply is message 1
    }
    // Removes the payload sent by the "start" just above, so the sends counted below belong to the
    // message under test.
    log->clear();

    StdoutCapture output;
    ping.handle("x", c.message);
    EXPECT_EQ(c.lines, output.linesStartingWith(kRunLines));
    EXPECT_EQ(c.sends, sent().size());
  }
}

// The ping is pointed at the recorder but never started, so the numbering shows the counter's
// initial value.
TEST(PingCounter, StartsAtZeroBeforeAnyStart) {
  auto log = std::make_shared<EventLog>();
  PingActor& ping = pingWithId(38);
  unit::recorderAt(ccTarget(38), log);
  StdoutCapture output;
  ping.handle("x", "cc");
  ping.handle("x", std::string(60, 'r'));
  EXPECT_EQ((Strings{"Ping received 1", "Ping sent 2"}), output.linesStartingWith(kRunLines));
}

TEST_F(PingAgainstRecorder, RepliesOneAtATimeRunThroughTheCount) {
  StdoutCapture output;
  ping.handle("x", "start");
  for (int reply = 0; reply < 5; ++reply) ping.handle("x", std::string(999, '5'));

  const Strings lines = output.linesStartingWith(kRunLines);
  const Strings counted(lines.begin(), lines.begin() + std::min<std::size_t>(10, lines.size()));
  EXPECT_EQ((Strings{"Ping sent 0", "Ping received 1", "Ping sent 2", "Ping received 3", "Ping sent 4",
                     "Ping received 5", "Ping sent 6", "Ping received 7", "Ping sent 8", "Ping received 9"}),
            counted);
  expectSummary(lines, 10);
  EXPECT_EQ(13u, lines.size());
  EXPECT_EQ(Strings(5, ping.payload()), sent());
}

// The counter stands at 10 after the fifth reply and is not reset, so a sixth reply is numbered
// 11. It brings the summary again, still for 10 messages, and no further send.
TEST_F(PingAgainstRecorder, ReplyAfterTheEndEndsTheRunAgain) {
  ping.handle("x", "start");
  for (int reply = 0; reply < 5; ++reply) ping.handle("x", std::string(50, 'r'));

  StdoutCapture output;
  ping.handle("x", std::string(50, 'r'));
  const Strings lines = output.linesStartingWith(kRunLines);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Ping received 11", lines[0]);
  expectSummary(lines, 1);
}

TEST(PingPongRun, AgainstALocalPongRunsInOrderAtABoundedDepth) {
  // Each reply waits behind the handler that is still running in its lane,
  // so the run's lines come out in the order of its messages, as they do
  // against a remote pong.
  const int id = 21;
  PingActor& ping = pingWithId(id);
  unit::adopt(std::make_unique<PongActor>(), ccTarget(id));
  ping.handle("x", "cc");

  StdoutCapture output;
  ping.handle("x", "start");

  const Strings lines = output.linesStartingWith(kRunLines);
  ASSERT_EQ(13u, lines.size());
  EXPECT_EQ((Strings{"Ping received 1", "Ping sent 2", "Ping received 3", "Ping sent 4", "Ping received 5",
                     "Ping sent 6", "Ping received 7", "Ping sent 8", "Ping received 9"}),
            Strings(lines.begin(), lines.begin() + 9));
  expectSummary(lines, 9);
  EXPECT_EQ("Ping sent 0", lines[12]);
}

// The answer must go to the sender of the message, carry the pong's own UAN and be asynchronous;
// the text received does not matter.
TEST(PongActor, AnswersAnyMessageToItsSender) {
  auto log = std::make_shared<EventLog>();
  RecordingActor& asker = unit::recorderAt(unique("Asker"), log);
  PongActor& pong = unit::adopt(std::make_unique<PongActor>(), unique("uan:PongActor:unit:1"));

  pong.handle(asker.uan(), "hello");

  const std::vector<unit::Received> got = log->entries();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(pong.uan(), got[0].sender);
  EXPECT_EQ(pong.payload(), got[0].message);
  EXPECT_FALSE(got[0].synchronous);
}

// An answer takes the length of a message that is long enough to count as a reply: 65536
// characters get 65536 back. One character less than kReplyLength gets the pong's ordinary payload
// of 999 instead.
TEST(PongActor, AnswersAPingAtItsLengthAndAnythingShortWithItsOwn) {
  auto log = std::make_shared<EventLog>();
  RecordingActor& asker = unit::recorderAt(unique("Asker"), log);
  PongActor& pong = unit::adopt(std::make_unique<PongActor>(), unique("uan:PongActor:unit:1"));

  for (const std::size_t length : {std::size_t{65536}, PingActor::kReplyLength, std::size_t{999}})
    pong.handle(asker.uan(), std::string(length, 'p'));
  pong.handle(asker.uan(), std::string(PingActor::kReplyLength - 1, 'p'));

  const std::vector<unit::Received> got = log->entries();
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(65536u, got[0].message.size());
  EXPECT_EQ(pong.payload().substr(0, 20), got[0].message.substr(0, 20));
  EXPECT_EQ(PingActor::kReplyLength, got[1].message.size());
  EXPECT_EQ(pong.payload(), got[2].message);
  EXPECT_EQ(pong.payload(), got[3].message);
}

TEST_F(PingAgainstRecorder, PayloadSetsTheLengthOfItsMessages) {
  StdoutCapture output;
  testing::internal::CaptureStderr();
  // Each refused value writes one line to stderr, which is how the refusals are counted, and
  // leaves the length at 999. The first two lie just outside the accepted range.
  for (const char* bad : {"payload|49", "payload|1048577", "payload|", "payload|12x"}) ping.handle("x", bad);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(4, std::count(errors.begin(), errors.end(), '\n')) << errors;
  EXPECT_EQ(999u, ping.payload().size());

  ping.handle("x", "payload|65536");
  ping.handle("x", "start");
  EXPECT_EQ(65536u, ping.payload().size());
  EXPECT_EQ(Strings{ping.payload()}, sent());
  EXPECT_EQ(Strings{"Payload length set to: 65536"}, output.linesStartingWith({"Payload"}));
}

// Zero, an odd number, a number that is too large, an empty value and trailing text are refused
// with one error line each. A run of 4 is send 0, reply 1, send 2, reply 3 and three lines of
// summary: seven lines and two payloads.
TEST_F(PingAgainstRecorder, MessagesSetsTheLengthOfItsRuns) {
  StdoutCapture output;
  testing::internal::CaptureStderr();
  for (const char* bad : {"messages|0", "messages|3", "messages|1000002", "messages|", "messages|4x"})
    ping.handle("x", bad);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(5, std::count(errors.begin(), errors.end(), '\n')) << errors;

  ping.handle("x", "messages|4");
  ping.handle("x", "start");
  for (int reply = 0; reply < 2; ++reply) ping.handle("x", std::string(50, 'r'));
  const Strings lines = output.linesStartingWith(kRunLines);
  ping.handle("x", "messages|10");
  EXPECT_EQ(Strings{"Run length set to: 4"}, output.linesStartingWith({"Run length set to: 4"}));
  EXPECT_EQ(2u, sent().size());
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("Ping received 3", lines[3]);
  EXPECT_EQ("Messages transferred: 4", lines[4]);
}

// Which table slot a finished run writes, by ping id.
class PingTimingSlot : public testing::TestWithParam<int> {};

TEST_P(PingTimingSlot, OnlyIdsOneToHundredWriteTheirSlot) {
  const int id = GetParam();
  const ConcurrentPing reset;  // every construction resets both tables
  PingActor& ping = pingWithId(id);
  unit::adopt(std::make_unique<PongActor>(), ccTarget(id));

  // The clock is read before and after the run, so the stored times can be checked against a range
  // without knowing them.
  const std::time_t before = std::time(nullptr);
  {
    StdoutCapture quiet;
    ping.handle("x", "cc");
    ping.handle("x", "start");
  }
  const std::time_t after = std::time(nullptr);

  for (int slot = 0; slot < ConcurrentPing::kSlots; ++slot) {
    // The slot is the id less one, so id 100 writes slot 99. For the ids 0 and -1 this index is
    // negative and matches no slot, so the whole table must still hold its reset values.
    if (slot == id - 1) {
      EXPECT_GE(ConcurrentPing::startTimes[slot], before);
      EXPECT_LE(ConcurrentPing::startTimes[slot], ConcurrentPing::endTimes[slot]);
      EXPECT_LE(ConcurrentPing::endTimes[slot], after);
    } else {
      // The reset values are the largest start and the smallest end, so a slot that was never
      // written does not win when the earliest start and the latest end are looked for.
      EXPECT_EQ(INT_MAX, ConcurrentPing::startTimes[slot]) << slot;
      EXPECT_EQ(0, ConcurrentPing::endTimes[slot]) << slot;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, PingTimingSlot, testing::Values(1, 100, 0, 101, -1),
                         [](const testing::TestParamInfo<int>& info) {
                           // GoogleTest accepts no minus sign in a test name, so a negative id is
                           // spelt out: -1 becomes "IdMinus1", which also keeps it apart from
                           // "Id1".
                           return (info.param < 0 ? "IdMinus" : "Id") + std::to_string(std::abs(info.param));
                         });

// ------------------------------------------------------------ concurrent ping

TEST(ConcurrentPing, CountKeywordsSetTheCountOthersKeepIt) {
  const struct {
    const char* message;
    int count;
  } cases[] = {{"set1", 1},     {"set10", 10}, {"set20", 20},  {"set40", 40},   {"set60", 60},  {"set80", 80},
               {"set100", 100}, {"set5", 100}, {"SET10", 100}, {"set10 ", 100}, {"hello", 100}, {"", 100}};
  ConcurrentPing concurrent;
  for (const auto& c : cases) {
    StdoutCapture output;
    concurrent.handle("x", c.message);
    EXPECT_EQ("Actor count set to: " + std::to_string(c.count) + "\n", output.text())
        << "'" << c.message << "'";
  }
}

TEST(ConcurrentPing, ShowRightAfterConstruction) {
  ConcurrentPing concurrent;
  StdoutCapture output;
  concurrent.handle("x", "show");
  // With a count of 0 no pair is listed. The total is the latest end minus the earliest start,
  // here 0 - 2147483647 from the reset values.
  EXPECT_EQ("Total time: -2147483647\nActor count set to: 0\n", output.text());
}

TEST(ConcurrentPing, ShowOfAPairThatNeverRan) {
  ConcurrentPing concurrent;
  concurrent.handle("x", "set1");
  StdoutCapture output;
  concurrent.handle("x", "show");
  EXPECT_EQ("Pair 0 Time: -2147483647\nTotal time: -2147483647\nActor count set to: 1\n", output.text());
}

TEST(ConcurrentPing, ShowTimesPairsAndTheWholeBatch) {
  // Must come before the times are recorded, because the constructor resets both tables.
  ConcurrentPing concurrent;
  ConcurrentPing::record(1, 100, 103);
  ConcurrentPing::record(2, 101, 105);
  concurrent.handle("x", "set10");

  StdoutCapture output;
  concurrent.handle("x", "show");

  Strings expected{"Pair 0 Time: 3", "Pair 1 Time: 4"};
  for (int pair = 2; pair < 10; ++pair)
    expected.push_back("Pair " + std::to_string(pair) + " Time: -2147483647");
  // The total spans the batch from the earliest start to the latest end, 105 - 100 = 5, and is not
  // the sum of the pair times 3 and 4. The eight pairs that never ran do not disturb it.
  expected.push_back("Total time: 5");
  expected.push_back("Actor count set to: 10");
  EXPECT_EQ(expected, output.lines());
}

// The record for id 5 lands in slot 4; constructing another ConcurrentPing must wipe it, since the
// tables belong to the class and not to one object.
TEST(ConcurrentPing, ConstructionResetsTheTables) {
  ConcurrentPing::record(5, 1, 2);
  const ConcurrentPing concurrent;
  EXPECT_EQ(INT_MAX, ConcurrentPing::startTimes[4]);
  EXPECT_EQ(0, ConcurrentPing::endTimes[4]);
}

// Starting with a count that goes beyond the existing pings is harmless: the only output is the
// usual line with the count.
TEST(ConcurrentPing, StartBeyondThePingsThereAreStartsNone) {
  ConcurrentPing concurrent;
  concurrent.handle("x", "set100");
  StdoutCapture output;
  concurrent.handle("x", "start");
  EXPECT_EQ("Actor count set to: 100\n", output.text());
}

TEST(ConcurrentPong, MakeDoesNothing) {
  ConcurrentPong pong;
  StdoutCapture output;
  pong.handle("x", "make");
  pong.handle("x", "anything");
  EXPECT_EQ("", output.text());
}

}  // namespace
