/*
 * Lets one platform at a time own an actor name, by binding a token object in the Naming Service
 * under a claim name beside the actor's own binding. A bind that meets an existing claim fails, so
 * the Naming Service decides between rivals. Both ways of claiming win the slot through take, then
 * look at the actor's binding, and give the claim back if yieldsTo refuses what they find. Names
 * that pass both steps stay in held, guarded by pMutex, until releaseAll unbinds them.
 */
#include "NameClaims.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "CorbaError.h"
#include "MessengerC.h"
#include "NamingPath.h"
#include "Output.h"

namespace {

// The object a platform's claims are bound to: it serves nothing, and it
// answers whether it exists for as long as the platform runs.
class ClaimToken : public virtual POA_RoleAnswerHolder {
public:
  void forget(const char* /*actor*/, CORBA::ULongLong /*generation*/) override {}
};

// Nil equals nothing here, not even another nil, so an empty slot never counts as a match.
bool same(CORBA::Object_ptr one, CORBA::Object_ptr other) {
  return !CORBA::is_nil(one) && !CORBA::is_nil(other) && one->_is_equivalent(other);
}

}  // namespace

// One token stands for this object at every name and level, which is how take recognises a bind of
// its own.
NameClaims::NameClaims(CosNaming::NamingContext_ptr root, PortableServer::POA_ptr poa, int probeTimeoutMs)
    : root(CosNaming::NamingContext::_duplicate(root)),
      token(poa->servant_to_reference(new ClaimToken)),
      probeTimeoutMs(probeTimeoutMs) {}

NameClaims::Outcome NameClaims::claim(const std::string& name, Yields yields) {
  {
    // The lock covers the lookup alone, so that no other thread waits on it during the remote
    // calls below.
    const std::lock_guard<std::mutex> guard(pMutex);
    if (held.count(name) != 0) return {true, Predecessor::none()};
  }
  Output::writeNow();  // what follows are remote calls
  const Taking taken = take(name, 0, yields);
  if (!taken.won) return {false, taken.holder};
  // Winning the claim does not show that the name is free: an actor may still be bound under it,
  // as claims and actors are separate bindings.
  const Predecessor bound = Predecessor::ofBinding(name, root.in(), probeTimeoutMs);
  if (!yieldsTo(bound, yields)) {
    release(name, 0);
    return {false, bound};
  }
  const std::lock_guard<std::mutex> guard(pMutex);
  held.insert(name);
  return {true, bound};
}

// Outcome i belongs to names[i], and the list ends at the first loss or exception, so it may be
// shorter than names. Take A, B and C, with C's claim held by a live platform: A and B are taken
// and a loss is noted for C. If B's actor then turns out to answer, its loss overwrites C's, the
// result is A won and B lost, and B's claim is given back.
std::vector<NameClaims::Outcome> NameClaims::claimInOrder(const std::vector<std::string>& names,
                                                         Yields yields) {
  Output::writeNow();  // what follows are remote calls
  // The names won so far whose bindings are still to be seen, and the
  // outcome that ended the claims, if one did.
  std::vector<std::string> taken;
  std::optional<Outcome> lost;
  try {
    for (const std::string& name : names) {
      const Taking taking = take(name, 0, yields);
      if (!taking.won) {
        lost = Outcome{false, taking.holder};
        break;
      }
      taken.push_back(name);
    }
  } catch (const CORBA::Exception&) {
  }
  std::vector<Outcome> outcomes;
  std::size_t seen = 0;
  try {
    // One listing spares a resolve for each name that has no binding; the names found in it are
    // still probed one by one.
    const std::set<std::string> bound = taken.empty() ? std::set<std::string>() : boundActorNames();
    for (; seen < taken.size(); ++seen) {
      const std::string& name = taken[seen];
      const Predecessor found = bound.count(name) != 0
                                    ? Predecessor::ofBinding(name, root.in(), probeTimeoutMs)
                                    : Predecessor::none();
      if (!yieldsTo(found, yields)) {
        lost = Outcome{false, found};
        break;
      }
      {
        const std::lock_guard<std::mutex> guard(pMutex);
        held.insert(name);
      }
      outcomes.push_back({true, found});
    }
  } catch (const CORBA::Exception&) {
    // Names before the lost one are now without an outcome, so appending the loss would put it at
    // another name's position.
    lost.reset();
  }
  // Names won whose bindings were not seen, or that lost to their binding.
  for (std::size_t i = seen; i < taken.size(); ++i) release(taken[i], 0);
  if (lost) outcomes.push_back(*std::move(lost));
  return outcomes;
}

std::set<std::string> NameClaims::boundActorNames() {
  constexpr CORBA::ULong kPerCall = 1000;
  CORBA::Object_var object =
      CorbaError::retryOnceIfUnreachable([&] { return root->resolve(NamingPath::of({NamingPath::context()})); });
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(object.in());
  std::set<std::string> names;
  if (CORBA::is_nil(context.in())) return names;
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  context->list(kPerCall, list.out(), rest.out());
  const auto keep = [&] {
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      const CosNaming::Name& name = list[i].binding_name;
      // Claims sit in the same context under a kind of their own; the empty kind singles out the
      // actors.
      if (name.length() == 1 && std::string(name[0].kind.in()).empty()) names.insert(name[0].id.in());
    }
  };
  keep();
  // A nil iterator means that the first call gave the whole list. Otherwise the iterator lives in
  // the Naming Service and has to be destroyed after use.
  if (CORBA::is_nil(rest.in())) return names;
  while (rest->next_n(kPerCall, list.out())) keep();
  rest->destroy();
  return names;
}

// Binds the token at this level, replacing a holder that yields. A replacement first wins the
// level above, so that one claimant at a time does it: for a gone "claim" it binds "claim.1",
// looks again, rebinds "claim" and unbinds "claim.1". A gone holder of "claim.1" is replaced the
// same way through "claim.2", as far as kMostLevels allows.
NameClaims::Taking NameClaims::take(const std::string& name, int level, Yields yields) {
  const CosNaming::Name slot = NamingPath::claimName(name, level);
  // Only the claim itself yields by the caller's rule: a claimant at a
  // level above that may resume may still finish its takeover.
  const Yields rule = level == 0 ? yields : Yields::OnlyWhenGone;
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    try {
      CorbaError::retryOnceIfUnreachable([&] { root->bind(slot, token.in()); });
      return {true, Predecessor::none()};
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }
    CORBA::Object_var holder = holderOf(name, level);
    if (CORBA::is_nil(holder.in())) continue;  // given up meanwhile
    // A bind of ours that reached the Naming Service, whose answer was lost.
    if (same(holder.in(), token.in())) return {true, Predecessor::none()};
    const Predecessor found = Predecessor::ofBound(holder.in(), probeTimeoutMs);
    if (!yieldsTo(found, rule)) {
      // Levels above 0 are held just for the length of a takeover, so an answering holder there is
      // worth waiting for. At level 0 it is a running platform, and the claim is lost at once.
      if (level > 0 && found.state() == Predecessor::State::Answers &&
          waitUntilLeft(name, level, holder.in()))
        continue;
      return {false, found};
    }
    if (level + 1 == kMostLevels) break;
    // Replaces the holder only while holding the level above, and only if
    // this level still holds what was found gone.
    const Taking above = take(name, level + 1, yields);
    if (!above.won) return {false, above.holder};
    bool replaced = false;
    try {
      // Another claimant may have completed its takeover before the level above was won; without
      // this second look the rebind would overwrite its live claim.
      CORBA::Object_var now = holderOf(name, level);
      if (same(now.in(), holder.in())) {
        CorbaError::retryOnceIfUnreachable([&] { root->rebind(slot, token.in()); });
        replaced = true;
      }
    } catch (const CORBA::Exception&) {
      // Kept after a failure, the level above would look held by a platform that answers, and
      // would block later takeovers.
      release(name, level + 1);
      throw;
    }
    release(name, level + 1);
    if (replaced) return {true, found};
  }
  return {false, Predecessor::unclear("the claims of the name did not settle")};
}

// Polls the actor's binding, not the claim, with pauses of 5, 10, 20, 40, 80 and then 100 ms. The
// probe comes before the deadline test, so at least one is made.
bool NameClaims::awaitHolder(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeoverWaitMs);
  std::chrono::milliseconds pause(5);
  for (;;) {
    if (Predecessor::ofBinding(name, root.in(), probeTimeoutMs).state() == Predecessor::State::Answers) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

// True once the slot is empty or holds another object, so the caller has to try its bind again
// rather than take the slot as free.
bool NameClaims::waitUntilLeft(const std::string& name, int level, CORBA::Object_ptr holder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeoverWaitMs);
  std::chrono::milliseconds pause(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
    CORBA::Object_var now = holderOf(name, level);
    if (!same(now.in(), holder)) return true;
  }
  return false;
}

// The caller owns the returned reference. Nil means that nothing is bound; other failures are
// thrown, so an unreachable Naming Service is not mistaken for a free slot.
CORBA::Object_ptr NameClaims::holderOf(const std::string& name, int level) {
  const CosNaming::Name slot = NamingPath::claimName(name, level);
  try {
    return CorbaError::retryOnceIfUnreachable([&] { return root->resolve(slot); });
  } catch (const CosNaming::NamingContext::NotFound&) {
    return CORBA::Object::_nil();
  }
}

// Unbinds whatever is in the slot without asking whose it is, so call it only for a level this
// platform has won.
void NameClaims::release(const std::string& name, int level) {
  try {
    root->unbind(NamingPath::claimName(name, level));
  } catch (const CORBA::Exception&) {
    // Left behind, it is replaced as the claim of a gone platform.
  }
}

void NameClaims::releaseAll() {
  std::set<std::string> names;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    // Swapping the set out keeps the remote unbinds outside the lock and leaves a second call
    // nothing to release.
    names.swap(held);
  }
  for (const std::string& name : names) release(name, 0);
}

// Only a hung or unclear holder depends on the caller's rule; a gone one yields and a live or
// local one stays, whatever the rule.
bool NameClaims::yieldsTo(const Predecessor& holder, Yields yields) {
  switch (holder.state()) {
    case Predecessor::State::None:
    case Predecessor::State::Gone:
      return true;
    case Predecessor::State::Hung:
    case Predecessor::State::Unclear:
      return yields == Yields::UnlessItAnswers;
    case Predecessor::State::Answers:
    case Predecessor::State::Local:
      break;
  }
  return false;
}
