/*
 * Checks how actors are given names, looked up, listed and forgotten by the one UANManager of the
 * process. Names and counters outlive each test, so the tests take fresh type names from unique()
 * and compare only the entries they made. A name is either numbered within its type or, when asked
 * for, the bare type. The last test makes names from several threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Actor.h"
#include "RecordingActor.h"
#include "UANManager.h"

using namespace tavrin;

namespace {

using unit::keep;
using unit::unique;

// The actor is handed over to keep(), and the plain pointer is what the manager stores and the
// tests compare.
Actor* newActor() { return &keep(std::make_unique<Actor>()); }

std::vector<ActorName> allNames() {
  std::vector<ActorName> names;
  UANManager::Instance()->getActorNames(names);
  return names;
}

TEST(UANManager, NumbersEachTypeFromOne) {
  UANManager* manager = UANManager::Instance();
  const std::string ping = unique("Ping");
  const std::string pong = unique("Pong");

  const ActorName first = manager->generateName(ping, newActor(), false);
  const ActorName second = manager->generateName(ping, newActor(), false);
  // A second type starts at one again although the first has reached two, so the counters are
  // separate.
  const ActorName other = manager->generateName(pong, newActor(), false);

  EXPECT_EQ("uan:" + ping + ":localhost:1", first.uan);
  EXPECT_EQ(ping, first.type);
  EXPECT_EQ(1, first.id);
  EXPECT_EQ("uan:" + ping + ":localhost:2", second.uan);
  EXPECT_EQ(2, second.id);
  EXPECT_EQ("uan:" + pong + ":localhost:1", other.uan);
  EXPECT_EQ(1, other.id);
}

TEST(UANManager, AForgottenNameIsNeitherFoundNorListedAndItsNumberStaysUsed) {
  UANManager* manager = UANManager::Instance();
  const std::string type = unique("Refused");
  const ActorName kept = manager->generateName(type, newActor(), false);
  const ActorName refused = manager->generateName(type, newActor(), false);

  // Forgetting removes the name from both lookup and list. The numbers 1 and 2 are used by then,
  // so the name made at the end gets 3 and not the freed 2.
  manager->forget(refused);
  EXPECT_EQ(nullptr, manager->getLocalActor(refused.uan));
  EXPECT_NE(nullptr, manager->getLocalActor(kept.uan));
  const std::vector<ActorName> names = allNames();
  const auto listed = [&](const ActorName& name) {
    return std::any_of(names.begin(), names.end(), [&](const ActorName& n) { return n.uan == name.uan; });
  };
  EXPECT_TRUE(listed(kept));
  EXPECT_FALSE(listed(refused));
  EXPECT_EQ(3, manager->generateName(type, newActor(), false).id);
}

TEST(UANManager, TypeFormIsTheBareTypeAndUsesNoId) {
  UANManager* manager = UANManager::Instance();
  const std::string type = unique("Role");

  // The last argument selects the bare type name. Such a name has the id 0 and leaves the counter
  // alone, so the first numbered name still gets 1.
  const ActorName role = manager->generateName(type, newActor(), true);
  EXPECT_EQ(type, role.uan);
  EXPECT_EQ(type, role.type);
  EXPECT_EQ(0, role.id);

  // The type's counter was not touched.
  EXPECT_EQ(1, manager->generateName(type, newActor(), false).id);
}

TEST(UANManager, SameTypeFormTwiceFindsTheLaterObjectAndListsBoth) {
  UANManager* manager = UANManager::Instance();
  const std::string type = unique("Twice");
  Actor* earlier = newActor();
  Actor* later = newActor();

  manager->generateName(type, earlier, true);
  manager->generateName(type, later, true);

  // Lookup by a doubled name gives the actor named last, while the list keeps an entry for each of
  // the two.
  EXPECT_EQ(later, manager->getLocalActor(type));
  const std::vector<ActorName> names = allNames();
  EXPECT_EQ(2, std::count_if(names.begin(), names.end(), [&](const ActorName& n) { return n.uan == type; }));
}

TEST(UANManager, ListsNamesInCreationOrderReplacingTheVector) {
  UANManager* manager = UANManager::Instance();
  const std::string type = unique("Listed");
  std::vector<std::string> made;
  made.push_back(manager->generateName(type, newActor(), false).uan);
  made.push_back(manager->generateName(type, newActor(), true).uan);
  made.push_back(manager->generateName(type, newActor(), false).uan);

  // The vector starts with entries that must be gone afterwards, which tells replacing apart from
  // appending.
  std::vector<ActorName> listed(3, ActorName{"stale", "stale", 99});
  manager->getActorNames(listed);

  // Stepping back from the end below needs at least this many entries, hence an assertion that
  // stops the test.
  ASSERT_GE(listed.size(), made.size());
  EXPECT_TRUE(
      std::none_of(listed.begin(), listed.end(), [](const ActorName& n) { return n.uan == "stale"; }));
  std::vector<std::string> tail;
  // Names made by earlier tests come first in the list, so the last three entries are compared, in
  // the order of their creation.
  for (auto it = listed.end() - static_cast<long>(made.size()); it != listed.end(); ++it)
    tail.push_back(it->uan);
  EXPECT_EQ(made, tail);
}

TEST(UANManager, FindsOnlyNamesMadeHere) {
  UANManager* manager = UANManager::Instance();
  const std::string type = unique("Found");
  Actor* actor = newActor();
  const ActorName name = manager->generateName(type, actor, false);

  EXPECT_EQ(actor, manager->getLocalActor(name.uan));
  // Each text is close to a real name but differs in platform, number, type or a trailing space:
  // lookup needs the exact name.
  for (const std::string& absent : {std::string(), "uan:" + type + ":otherplatform:1",
                                    "uan:" + type + ":localhost:2", unique("NeverMade"), name.uan + " "})
    EXPECT_EQ(nullptr, manager->getLocalActor(absent)) << "'" << absent << "'";
}

TEST(UANManager, ThreadsNamingAtOnceGetDistinctIds) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  UANManager* manager = UANManager::Instance();
  const std::string type = unique("Crowd");

  // The actors are made before the threads start, so that naming them is the only work done at
  // once.
  std::vector<std::vector<Actor*>> actors(kThreads);
  for (auto& batch : actors)
    for (int i = 0; i < kPerThread; ++i) batch.push_back(newActor());
  std::vector<std::vector<ActorName>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends to its own inner vector, and the outer one already has its full size,
      // so the results need no lock.
      for (Actor* actor : actors[t]) names[t].push_back(manager->generateName(type, actor, false));
    });
  for (std::thread& thread : threads) thread.join();

  std::set<int> ids;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      const ActorName& name = names[t][i];
      ids.insert(name.id);
      EXPECT_EQ("uan:" + type + ":localhost:" + std::to_string(name.id), name.uan);
      EXPECT_EQ(actors[t][i], manager->getLocalActor(name.uan));
    }
  // 8 threads with 200 names each must give 1600 different ids. With the smallest 1 and the
  // largest 1600, no number was skipped either.
  ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), ids.size());
  EXPECT_EQ(1, *ids.begin());
  EXPECT_EQ(kThreads * kPerThread, *ids.rbegin());
}

}  // namespace
