/*
 * Claims names in the Naming Service by binding one token object to a claim slot, so that a second
 * platform finds the slot taken. A single claim goes through take(), which binds a free slot or
 * replaces a holder that yields, and is then checked against what the name itself is bound to. A
 * startup covers its names with one platform claim instead, and reclaim() takes the slots again
 * and reports the names lost. pMutex guards the record of what is held and is released before
 * remote calls, so a slow peer does not block other threads.
 */
#include "NameClaims.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "CorbaError.h"
#include "MessengerC.h"
#include "NamingPath.h"
#include "Output.h"

namespace tavrin {

namespace {

// The object a platform's claims are bound to: it serves nothing, and it
// answers whether it exists for as long as the platform runs.
class ClaimToken : public virtual POA_RoleAnswerHolder {
public:
  void forget(const char* /*actor*/, CORBA::ULongLong /*generation*/) override {}
};

// A nil on either side is never the same, so an emptied slot reads as changed.
bool same(CORBA::Object_ptr one, CORBA::Object_ptr other) {
  return !CORBA::is_nil(one) && !CORBA::is_nil(other) && one->_is_equivalent(other);
}

}  // namespace

// _duplicate takes a reference of this object's own, so the caller keeps the one it passed. The
// one token serves for all slots, which lets take() recognise a slot that is already ours.
NameClaims::NameClaims(CosNaming::NamingContext_ptr root, PortableServer::POA_ptr poa, int probeTimeoutMs)
    : root(CosNaming::NamingContext::_duplicate(root)),
      token(poa->servant_to_reference(new ClaimToken)),
      probeTimeoutMs(probeTimeoutMs) {}

NameClaims::Outcome NameClaims::claim(const std::string& name, Yields yields) {
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    if (held.count(name) != 0 || heldWithPlatform.count(name) != 0) return {true, Predecessor::none()};
  }
  Output::writeNow();  // what follows are remote calls
  const Taking taken = take(&NamingPath::claimName, name, 0, yields);
  if (!taken.won) return {false, taken.holder};
  // Winning the slot is not enough: an object may still be bound to the name itself. It is judged
  // by the same rule, and if it does not yield the slot is given back.
  const Predecessor bound = Predecessor::ofBinding(name, root.in(), probeTimeoutMs);
  if (!yieldsTo(bound, yields)) {
    release(&NamingPath::claimName, name, 0);
    return {false, bound};
  }
  const std::lock_guard<std::mutex> guard(pMutex);
  held.insert(name);
  return {true, bound};
}

// Gives outcomes in the order of names and stops at the first refusal, so the result may be
// shorter than names. If b of a, b, c is refused, a is won, b is not, c has no outcome, and a
// stays held with the platform claim. A refused platform claim gives a single outcome; an
// exception while taking it gives none.
std::vector<NameClaims::Outcome> NameClaims::claimStartup(const std::string& platform,
                                                          const std::vector<std::string>& names) {
  constexpr Yields kYields = Yields::UnlessItAnswers;
  std::vector<Outcome> outcomes;
  if (names.empty()) return outcomes;
  Output::writeNow();  // what follows are remote calls
  try {
    const Taking taking = take(&NamingPath::platformClaimName, platform, 0, kYields);
    if (!taking.won) {
      outcomes.push_back({false, taking.holder});
      return outcomes;
    }
  } catch (const CORBA::Exception&) {
    return outcomes;
  }
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    heldPlatform = platform;
  }
  try {
    // One listing stands in for a lookup per name: only names it shows as claimed or bound cost a
    // probe.
    const Listing listing = listActorsContext();
    for (const std::string& name : names) {
      if (listing.claims.count(name) != 0) {
        const Predecessor claimant = singleClaimHolder(name);
        if (!yieldsTo(claimant, kYields)) {
          outcomes.push_back({false, claimant});
          break;
        }
      }
      const Predecessor found = listing.actors.count(name) != 0
                                    ? Predecessor::ofBinding(name, root.in(), probeTimeoutMs)
                                    : Predecessor::none();
      if (!yieldsTo(found, kYields)) {
        outcomes.push_back({false, found});
        break;
      }
      {
        const std::lock_guard<std::mutex> guard(pMutex);
        // Such a name has no claim slot of its own, so it is kept apart from held and is lost when
        // the platform claim is.
        heldWithPlatform.insert(name);
      }
      outcomes.push_back({true, found});
    }
  } catch (const CORBA::Exception&) {
    // The names not yet seen are left out; those seen are held.
  }
  return outcomes;
}

Predecessor NameClaims::singleClaimHolder(const std::string& name) {
  CORBA::Object_var holder = holderOf(&NamingPath::claimName, name, 0);
  if (CORBA::is_nil(holder.in())) return Predecessor::none();
  return Predecessor::ofBound(holder.in(), probeTimeoutMs);
}

NameClaims::Listing NameClaims::listActorsContext() {
  constexpr CORBA::ULong kPerCall = 1000;
  CORBA::Object_var object = CorbaError::retryOnceIfUnreachable(
      [&] { return root->resolve(NamingPath::of({NamingPath::context()})); });
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(object.in());
  Listing listing;
  if (CORBA::is_nil(context.in())) return listing;
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  // The rest comes through the iterator, which is nil when the first call returned everything.
  // With 2500 bindings, list gives 1000 and next_n gives 1000, then 500, then false.
  context->list(kPerCall, list.out(), rest.out());
  const auto keep = [&] {
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      const CosNaming::Name& name = list[i].binding_name;
      if (name.length() != 1) continue;
      const std::string kind = name[0].kind.in();
      if (kind.empty())
        listing.actors.insert(name[0].id.in());
      else if (kind == NamingPath::kClaimKind)
        listing.claims.insert(name[0].id.in());
    }
  };
  keep();
  if (CORBA::is_nil(rest.in())) return listing;
  while (rest->next_n(kPerCall, list.out())) keep();
  // The iterator lives in the Naming Service until it is destroyed.
  rest->destroy();
  return listing;
}

// Takes the slot at level, recursing one level up to replace a holder that yields. If level 0 is
// held by a gone platform, bind fails, level 1 is bound, level 0 is read again and rebound, and
// level 1 is released; the result is won, with the gone holder as its predecessor. Exceptions
// other than AlreadyBound pass to the caller.
NameClaims::Taking NameClaims::take(SlotOf slotOf, const std::string& name, int level, Yields yields) {
  const CosNaming::Name slot = slotOf(name, level);
  // Only the claim itself yields by the caller's rule: a claimant at a
  // level above that may resume may still finish its takeover.
  const Yields rule = level == 0 ? yields : Yields::OnlyWhenGone;
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    try {
      CorbaError::retryOnceIfUnreachable([&] { root->bind(slot, token.in()); });
      return {true, Predecessor::none()};
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }
    CORBA::Object_var holder = holderOf(slotOf, name, level);
    if (CORBA::is_nil(holder.in())) continue;  // given up meanwhile
    // A bind of ours that reached the Naming Service, whose answer was lost.
    if (same(holder.in(), token.in())) return {true, Predecessor::none()};
    const Predecessor found = Predecessor::ofBound(holder.in(), probeTimeoutMs);
    if (!yieldsTo(found, rule)) {
      // A live holder above level 0 is in the middle of a replacement, so it is worth waiting for
      // it to leave and then trying again.
      if (level > 0 && found.state() == Predecessor::State::Answers &&
          waitUntilLeft(slotOf, name, level, holder.in()))
        continue;
      return {false, found};
    }
    if (level + 1 == kMostLevels) break;
    // Replaces the holder only while holding the level above, and only if
    // this level still holds what was found gone.
    const Taking above = take(slotOf, name, level + 1, yields);
    if (!above.won) return {false, above.holder};
    bool replaced = false;
    try {
      CORBA::Object_var now = holderOf(slotOf, name, level);
      // Another claimant may have replaced the holder between the probe and the taking of the
      // level above. Rebinding without this look would overwrite its fresh claim; instead the loop
      // starts over.
      if (same(now.in(), holder.in())) {
        CorbaError::retryOnceIfUnreachable([&] { root->rebind(slot, token.in()); });
        replaced = true;
      }
    } catch (const CORBA::Exception&) {
      // The level above must not stay taken when the replacement fails. release() swallows its own
      // failures, so the first exception is the one thrown on.
      release(slotOf, name, level + 1);
      throw;
    }
    release(slotOf, name, level + 1);
    if (replaced) return {true, found};
  }
  return {false, Predecessor::unclear("the claims of the name did not settle")};
}

bool NameClaims::awaitHolder(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeoverWaitMs);
  std::chrono::milliseconds pause(5);
  for (;;) {
    // Probes before looking at the clock, so even a late caller gets one answer. The pauses double
    // from 5 ms to 80 ms and then stay at 100 ms.
    if (Predecessor::ofBinding(name, root.in(), probeTimeoutMs).state() == Predecessor::State::Answers)
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

bool NameClaims::waitUntilLeft(SlotOf slotOf, const std::string& name, int level, CORBA::Object_ptr holder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeoverWaitMs);
  std::chrono::milliseconds pause(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
    CORBA::Object_var now = holderOf(slotOf, name, level);
    // Being replaced by another claimant counts as left, just as an empty slot does; take() then
    // looks afresh.
    if (!same(now.in(), holder)) return true;
  }
  return false;
}

// Nil means the slot is empty; other failures are thrown, so an unreachable Naming Service is not
// taken for a free slot. The caller owns the returned reference.
CORBA::Object_ptr NameClaims::holderOf(SlotOf slotOf, const std::string& name, int level) {
  const CosNaming::Name slot = slotOf(name, level);
  try {
    return CorbaError::retryOnceIfUnreachable([&] { return root->resolve(slot); });
  } catch (const CosNaming::NamingContext::NotFound&) {
    return CORBA::Object::_nil();
  }
}

void NameClaims::release(SlotOf slotOf, const std::string& name, int level) {
  try {
    root->unbind(slotOf(name, level));
  } catch (const CORBA::Exception&) {
    // Left behind, it is replaced as the claim of a gone platform.
  }
}

void NameClaims::releaseAll() {
  std::set<std::string> names;
  std::string platform;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    // Swapping empties the record under the lock, so a second call finds nothing to release.
    names.swap(held);
    platform.swap(heldPlatform);
    heldWithPlatform.clear();
  }
  for (const std::string& name : names) release(&NamingPath::claimName, name, 0);
  if (!platform.empty()) release(&NamingPath::platformClaimName, platform, 0);
}

std::map<std::string, Predecessor> NameClaims::reclaim() {
  std::set<std::string> names;
  std::string platform;
  std::set<std::string> withPlatform;
  {
    const std::lock_guard<std::mutex> guard(pMutex);
    names = held;
    platform = heldPlatform;
    withPlatform = heldWithPlatform;
  }
  std::map<std::string, Predecessor> lost;
  Output::writeNow();  // what follows are remote calls
  // Only a holder shown gone leaves a name to this platform, which has not
  // left it: one that answers, or may resume, took it while the Naming
  // Service was empty.
  if (!platform.empty()) {
    // If the Naming Service kept the claim, bind fails but take() finds our own token there and
    // reports it won.
    const Taking taking = take(&NamingPath::platformClaimName, platform, 0, Yields::OnlyWhenGone);
    if (!taking.won) {
      // The names taken at startup rest on this one claim, so they are all lost together, to the
      // same holder.
      for (const std::string& name : withPlatform) lost.emplace(name, taking.holder);
      const std::lock_guard<std::mutex> guard(pMutex);
      heldPlatform.clear();
      heldWithPlatform.clear();
    }
  }
  for (const std::string& name : names) {
    const Taking taking = take(&NamingPath::claimName, name, 0, Yields::OnlyWhenGone);
    if (taking.won) continue;
    lost.emplace(name, taking.holder);
    const std::lock_guard<std::mutex> guard(pMutex);
    held.erase(name);
  }
  return lost;
}

// A hung or unclear holder is where the rules differ: it yields under UnlessItAnswers but not
// under OnlyWhenGone. One that answers or is local never yields.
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

}  // namespace tavrin
