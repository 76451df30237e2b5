/*
 * Builds a fixed table of behaviors and role names once, then answers lookups by scanning it from
 * the front. constraints and roles are parallel vectors filled by add, so an index found in one
 * names the role in the other.
 */
#include "RoleRecruiter.h"

#include <mutex>

std::atomic<RoleRecruiter*> RoleRecruiter::pinstance{nullptr};

// call_once lets one thread build the table while the others wait; if the constructor throws, the
// next call tries again.
RoleRecruiter* RoleRecruiter::Instance() {
  static std::once_flag created;
  std::call_once(created, [] { pinstance.store(new RoleRecruiter, std::memory_order_release); });
  return pinstance.load(std::memory_order_acquire);
}

RoleRecruiter::RoleRecruiter() {
  // 500 dummy entries, 250 pairs and 5 single roles make the 1005 of kTableSize, so neither vector
  // reallocates while filling.
  constraints.reserve(kTableSize);
  roles.reserve(kTableSize);
  for (int i = 0; i < 500; ++i)
    add("dummyRole", {"doStuff", "doSomeOtherStuff"}, {{"test1", "stuff"}, {"test2", "more stuff"}});
  for (int i = 0; i < 250; ++i) {
    add("pingLike", {"start3", "make", "default"});
    add("pongLike", {"A"});
  }
  add("PingRole", {"start", "make", "default"});
  add("PongRole", {});
  add("HelloWorldSenderType1Role", {"start", "startType2"}, {{"type", "1"}});
  add("HelloWorldSenderType2Role", {"start", "startType2"}, {{"type", "2"}});
  add("HelloWorldPrinterRole", {"printHelloWorld", "setRepeatTrue", "setRepeatFalse"});
}

void RoleRecruiter::add(const std::string& role, std::vector<std::string> operations,
                        std::map<std::string, std::string> attributes) {
  constraints.push_back(criteria{std::move(operations), std::move(attributes)});
  roles.push_back(role);
}

// A behavior with no operations and no attributes is not a miss: it equals the PongRole entry.
std::string RoleRecruiter::getRole(const criteria& behavior) const {
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const criteria& entry = constraints[i];
    // Counts first: most entries are rejected without comparing a string.
    if (entry.attributes.size() != behavior.attributes.size() ||
        entry.operations.size() != behavior.operations.size())
      continue;
    if (entry.attributes == behavior.attributes && entry.operations == behavior.operations)
      return roles[i];
  }
  return "";
}
