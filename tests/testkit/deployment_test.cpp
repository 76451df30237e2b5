#include <dirent.h>
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <tavrin/TestKit.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Samples.h"
#ifdef TAVRIN_TESTKIT_TIMERS
#include "Timers.h"
#endif

using namespace std::chrono_literals;
using tavrin::testkit::Deployment;
using tavrin::testkit::Received;
using tavrin::testkit::Refused;

namespace {

// What omniORB logs. It logs from the first CORBA::ORB_init on, at any trace
// level high enough, so an empty log means that no ORB came up.
class OrbLog {
public:
  OrbLog() {
    omniORB::setLogFunction(&OrbLog::keep);
    omniORB::traceLevel = 25;
  }
  static std::vector<std::string> lines() {
    const std::lock_guard<std::mutex> guard(pMutex);
    return kept();
  }

private:
  static void keep(const char* text) {
    const std::lock_guard<std::mutex> guard(pMutex);
    kept().push_back(text);
  }
  static std::vector<std::string>& kept() {
    static std::vector<std::string> texts;
    return texts;
  }
  static std::mutex pMutex;
};
std::mutex OrbLog::pMutex;

// The sockets this process holds open: an ORB listens and connects.
int openSockets() {
  int sockets = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  while (const dirent* entry = readdir(folder)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0)
      ++sockets;
  }
  closedir(folder);
  return sockets;
}

const char* const kOperator = "OrvelPlatform";

}  // namespace

// The tally samples, their role and its representative: made, joined,
// messaged and checked inside this process, and the ORB never came up.
TEST(TestKit, RunsRolesChecksAndCallsWithoutAnOrb) {
  const OrbLog orbLog;
  Deployment deployment({tavrin::samples::registerSamples});
  ASSERT_TRUE(deployment.started()) << deployment.started().error().reason;
  EXPECT_EQ(deployment.platformName(), "test");

  ASSERT_EQ(deployment.create("TallyRole").value_or(""), "TallyRole");
  ASSERT_EQ(deployment.create("TallyRRFDM").value_or(""), "TallyRRFDM");
  const std::string first = deployment.create("TallyActor").value_or("");
  const std::string second = deployment.create("TallyActor").value_or("");
  ASSERT_EQ(first, "uan:TallyActor:test:1");
  ASSERT_EQ(second, "uan:TallyActor:test:2");

  EXPECT_TRUE(deployment.send(first, "add"));
  EXPECT_TRUE(deployment.sendFrom(second, first, "add"));
  EXPECT_EQ(deployment.call(first, "total").value_or(""), "2");
  EXPECT_EQ(deployment.call("TallyRole", "members").value_or(""), first + "," + second);

  // The operator's message is not checked; the member's is, on both sides,
  // by the representative (asked by the message manager itself), which asks
  // the coordinator representative.
  EXPECT_EQ(
      deployment.received(first),
      (std::vector<Received>{{kOperator, "add", false}, {second, "add", false}, {kOperator, "total", true}}));
  EXPECT_EQ(deployment.messages(first), (std::vector<std::string>{"add", "add"}));
  const std::string check = "check|" + first + "|add|parameters|" + second + "|TallyRole|TallyRole";
  EXPECT_EQ(deployment.received("TallyRRFDM"), (std::vector<Received>{{"", check, true}, {"", check, true}}));
  const std::vector<Received> role = deployment.received("TallyRole");
  ASSERT_GE(role.size(), 3u);
  EXPECT_EQ(role[0].message, "register|TallyRRFDM");
  EXPECT_EQ(role[1].message, "join|" + first);
  EXPECT_EQ(role[2].message, "join|" + second);
  EXPECT_FALSE(deployment.received("uan:CRFDM:test:1").empty());
  EXPECT_TRUE(deployment.refused(first).empty());

  EXPECT_TRUE(deployment.wrote(first + " counted an add from " + second + ", total 2"));
  EXPECT_TRUE(deployment.wrote("TallyRole created locally."));
  EXPECT_FALSE(deployment.wrote("bound in Naming Service"));

  EXPECT_EQ(orbLog.lines(), std::vector<std::string>());
  EXPECT_EQ(openSockets(), 0);
  // The probe sees an ORB when there is one.
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  EXPECT_FALSE(orbLog.lines().empty());
}

// What goes wrong is said by the operation, in the platform's words.
TEST(TestKit, SaysWhatFailed) {
  Deployment deployment({tavrin::samples::registerSamples});
  ASSERT_TRUE(deployment.started()) << deployment.started().error().reason;
  const std::string nowhere = "uan:TallyActor:elsewhere:1";

  const tavrin::Expected<void> sent = deployment.send(nowhere, "add");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().reason.rfind("not delivered: the receiver is not bound", 0), 0u)
      << sent.error().reason;
  EXPECT_TRUE(deployment.wrote("No actor is bound under " + nowhere));
  EXPECT_FALSE(deployment.call(nowhere, "total"));
  const tavrin::Expected<std::string> made = deployment.create("NoSuchType");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().reason, "Unknown actor type NoSuchType");

  Deployment another({tavrin::samples::registerSamples});
  ASSERT_FALSE(another.started());
  EXPECT_NE(another.started().error().reason.find("one deployment per process"), std::string::npos);
  EXPECT_FALSE(another.create("TallyActor"));
}

// A registration the registry refuses stops the start, with its line.
TEST(TestKit, DoesNotStartWithARefusedRegistration) {
  Deployment deployment({tavrin::samples::registerSamples, tavrin::samples::registerSamples});
  ASSERT_FALSE(deployment.started());
  EXPECT_NE(deployment.started().error().reason.find("registers the actor type \"HelloWorldPrinter\""),
            std::string::npos)
      << deployment.started().error().reason;
}

// The properties' start-up actors are made in the start-up's order, and a
// check's refusal is recorded for the receiver with its reason.
TEST(TestKit, MakesThePropertiesActorsAndRecordsRefusals) {
  Deployment deployment(
      {tavrin::samples::registerSamples},
      "PLATFORM_NAME second\nROLES TallyRole\nACTORS TallyActor\nCHECK_UNREACHABLE refuse\n");
  ASSERT_TRUE(deployment.started()) << deployment.started().error().reason;
  EXPECT_EQ(deployment.platformName(), "second");
  const std::string tally = "uan:TallyActor:second:1";
  EXPECT_EQ(deployment.call(tally, "role").value_or(""), "TallyRole");
  // No representative checks the role's members: their messages are refused.
  const tavrin::Expected<void> sent = deployment.sendFrom(tally, tally, "add");
  ASSERT_FALSE(sent);
  EXPECT_EQ(deployment.refused(tally).size(), 1u);
  EXPECT_EQ(deployment.refused(tally).at(0).sender, tally);
  EXPECT_EQ(deployment.refused(tally).at(0).message, "add");
  EXPECT_NE(sent.error().reason.find(deployment.refused(tally).at(0).reason), std::string::npos);
  EXPECT_TRUE(deployment.messages(tally).empty());
}

#ifdef TAVRIN_TESTKIT_TIMERS
// The kit's clock alone moves the timers: each fires when it reaches its time.
TEST(TestKit, AdvanceFiresTheTimersThatFallDue) {
  Deployment deployment({tavrin::samples::registerSamples});
  ASSERT_TRUE(deployment.started()) << deployment.started().error().reason;
  const std::string tally = deployment.create("TallyActor").value_or("");
  tavrin::Timers::instance().after(tally, 500ms, "add");
  tavrin::Timers::instance().every(tally, 200ms, "add");
  deployment.advance(499ms);
  EXPECT_EQ(deployment.messages(tally).size(), 2u);
  deployment.advance(1ms);
  EXPECT_EQ(deployment.messages(tally).size(), 3u);
  deployment.advance(500ms);
  EXPECT_EQ(deployment.call(tally, "total").value_or(""), "6");
  EXPECT_EQ(deployment.received(tally).at(0).sender, tally);
}
#endif
