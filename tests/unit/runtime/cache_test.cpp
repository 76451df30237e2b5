/*
 * Exercises the cache that maps actor names to Messenger references, by calling through what it
 * hands back rather than only comparing pointers. The fixture builds a reference whose actor gives
 * a known answer, a test puts it under a name, and the answer from a later get shows which actor
 * was reached. The cache is one instance shared by the tests, and entries stay in it afterwards,
 * so names are made unique and sizes are compared with a count taken at the start.
 */
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ActorCache.h"
#include "MessengerC.h"
#include "Messenger_i.h"
#include "RecordingActor.h"
#include "Servants.h"

using namespace tavrin;

namespace {

using unit::EventLog;
using unit::RecordingActor;
using unit::unique;

// Real Messenger references: servants on recording actors, activated in the
// test process, so calls through a cached reference reach the actor.
class ActorCacheTest : public testing::Test {
protected:
  // A reference to a new recorder that answers every call with answer.
  Messenger_var reference(const std::string& answer) {
    RecordingActor& actor = unit::recorderAt(unique("Cached"), log);
    actor.answerWith(answer);
    return unit::activate(new Messenger_i(&actor));
  }

  // The String_var frees the returned CORBA string once its text has been copied into the
  // std::string.
  static std::string ask(Messenger_var& target) {
    CORBA::String_var answer = target->synchronous_message("dest", "sender", "hello");
    return answer.in();
  }

  ActorCache* cache = ActorCache::Instance();
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(ActorCacheTest, GetOfUnknownNameIsFalseAndLeavesTheReference) {
  const int before = cache->size();
  Messenger_var nil;
  EXPECT_FALSE(cache->get(unique("uan:Nobody:p:1"), nil));
  EXPECT_TRUE(CORBA::is_nil(nil.in()));

  // A miss must also leave a reference that is already set: it still has to reach its actor
  // afterwards.
  Messenger_var held = reference("held");
  EXPECT_FALSE(cache->get(unique("uan:Nobody:p:1"), held));
  ASSERT_FALSE(CORBA::is_nil(held.in()));
  EXPECT_EQ("held", ask(held));
  EXPECT_EQ(before, cache->size());
}

TEST_F(ActorCacheTest, SecondPutUnderOneNameReplacesTheFirst) {
  const std::string name = unique("uan:Twice:p:1");
  const int before = cache->size();
  Messenger_var first = reference("first");
  Messenger_var second = reference("second");

  cache->put(name, first);
  cache->put(name, second);

  // Two puts under one name add one entry, not two.
  EXPECT_EQ(before + 1, cache->size());
  Messenger_var got;
  ASSERT_TRUE(cache->get(name, got));
  EXPECT_TRUE(got->_is_equivalent(second.in()));
  EXPECT_EQ("second", ask(got));
}

TEST_F(ActorCacheTest, CachedReferenceOutlivesTheCallersCopy) {
  const std::string name = unique("uan:Kept:p:1");
  {
    Messenger_var mine = reference("kept");
    cache->put(name, mine);
  }  // the caller's reference is released here

  // The second round would fail if get handed out the cache's own reference without duplicating
  // it, since the first round's got releases its copy.
  for (int round = 0; round < 2; ++round) {
    Messenger_var got;
    ASSERT_TRUE(cache->get(name, got));
    ASSERT_FALSE(CORBA::is_nil(got.in()));
    EXPECT_EQ("kept", ask(got));
  }  // and each copy that get handed out
  EXPECT_EQ(2u, log->entries().size());
}

TEST_F(ActorCacheTest, RemoveForgetsTheName) {
  const std::string name = unique("uan:Gone:p:1");
  const int before = cache->size();
  Messenger_var mine = reference("gone");
  cache->put(name, mine);
  cache->remove(name);
  // Removing a name that was never put must not disturb the count, which is back at before.
  cache->remove(unique("uan:NeverPut:p:1"));

  Messenger_var got;
  EXPECT_FALSE(cache->get(name, got));
  EXPECT_TRUE(CORBA::is_nil(got.in()));
  EXPECT_EQ(before, cache->size());
}

TEST_F(ActorCacheTest, ManyThreadsPutAndGetAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  const std::string shared = unique("uan:Shared:p:1");
  Messenger_var target = reference("shared");
  cache->put(shared, target);

  std::vector<std::thread> threads;
  // One slot per thread, so counting needs no lock; the slots are read only after the joins.
  std::vector<int> misses(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string own = shared + "_" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        cache->put(own, target);
        Messenger_var got;
        // A round adds at most one miss, as the second get is skipped when the first fails.
        if (!cache->get(shared, got) || !cache->get(own, got)) ++misses[t];
      }
    });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(std::vector<int>(kThreads, 0), misses);
  Messenger_var got;
  ASSERT_TRUE(cache->get(shared + "_3", got));
  EXPECT_EQ("shared", ask(got));
}

}  // namespace
