#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Predecessor.h"

namespace tavrin {

// Claims names in the Naming Service for this platform, so that of two
// platforms that claim one name at the same moment exactly one wins, and
// a name is taken from its holder only once that holder is shown to have
// left it.
//
// A name is claimed with a binding of its own beside the actor's
// (NamingPath::claimName level 0), bound to this platform's claim object,
// which answers for as long as the platform runs; the numbered names of a
// platform's start-up, which all carry its platform name, are claimed
// together with one such binding of the platform name
// (NamingPath::platformClaimName), so that a start-up adds one binding per
// actor to the actors' context, the actor's own. A free name is won with
// bind, which the Naming Service refuses (AlreadyBound) to all but one
// claimant. A held claim is replaced only by the claimant that first binds
// the level above it (again with bind, so one of them), and only while the
// level below still holds what that claimant found there: another claimant
// that found the same holder either fails to bind the level above, or binds
// it after the replacement and then sees the replacement, which answers. A
// level above whose holder is itself shown gone (a claimant that died in
// the middle) is replaced the same way, one level higher.
//
// Only the owner of a claim binds the actor under the name, so the actor
// bindings follow the claims. The one thing a claim cannot keep out is
// someone who unbinds or rebinds names without claiming them (an operator's
// prune, a peer of the Naming Service).
class NameClaims {
public:
  // Which holders leave a name to a new claimant.
  enum class Yields {
    // A holder that may resume keeps the name (one actor serves the whole
    // deployment): only one shown gone leaves it.
    OnlyWhenGone,
    // Only a holder that answers keeps the name (a platform's numbered
    // names: a platform started again under its name replaces one that
    // crashed or stopped).
    UnlessItAnswers,
  };

  struct Outcome {
    bool won;
    // When won, what bore the actor's name before (None when nothing);
    // when lost, what holds the name.
    Predecessor holder;
  };

  // probeTimeoutMs bounds each check of a holder.
  NameClaims(CosNaming::NamingContext_ptr root, PortableServer::POA_ptr poa, int probeTimeoutMs);

  // Claims name for this platform. A name it holds already is won at once.
  // Besides the claim, a binding of the name itself that answers keeps it
  // (an object bound by a platform that does not claim names). Throws what
  // the Naming Service throws.
  Outcome claim(const std::string& name, Yields yields);
  // Claims, for this platform, the numbered names of its start-up, which
  // all carry its platform name, with one claim of that name (as claim
  // does a name, Yields::UnlessItAnswers): of two platforms of one name
  // that start at once, one wins them all. Then looks at the names' own
  // bindings, and at claims of single names among them (a platform of that
  // name that makes actors at its console, or of a build that claimed each
  // name), with one listing of the actors' context: only the names found
  // there are looked up and checked, and one that answers keeps its name.
  // The outcomes are those of names in order, up to and including the
  // first lost one (one, the first name's, when the platform name is lost);
  // a claim or listing the Naming Service does not answer ends them early
  // (the names left out are not held).
  std::vector<Outcome> claimStartup(const std::string& platform, const std::vector<std::string>& names);
  // After a claim lost to a holder that answers: waits, a bounded time,
  // until the holder's actor is bound under the name and answers, as it is
  // a moment after its claim is won; false when it is not.
  bool awaitHolder(const std::string& name);
  // Gives up every name this platform holds (a platform that ends before
  // it serves).
  void releaseAll();
  // Binds this platform's claims again where the Naming Service lost them
  // (restarted on an empty data directory): each is taken again as a free
  // name is, and one that a holder that has not left it took meanwhile is
  // lost, the start-up names all together when the platform name is. The
  // names lost, with what holds each; they are held no more. Throws what
  // the Naming Service throws.
  std::map<std::string, Predecessor> reclaim();

private:
  struct Taking {
    bool won;
    Predecessor holder;
  };

  // The binding by which a level of a name is claimed:
  // NamingPath::claimName or NamingPath::platformClaimName.
  using SlotOf = CosNaming::Name (*)(const std::string& name, int level);
  // The ids in the actors' context of the actors' bindings (of the empty
  // kind) and of the claims of single names.
  struct Listing {
    std::set<std::string> actors;
    std::set<std::string> claims;
  };

  // Throws what the Naming Service throws.
  Listing listActorsContext();
  // What the holder of the claim of a single name, if any, leaves to this
  // platform, by the rule of Yields::UnlessItAnswers.
  Predecessor singleClaimHolder(const std::string& name);
  // Makes this platform the holder of the claim's level of name.
  Taking take(SlotOf slotOf, const std::string& name, int level, Yields yields);
  // Waits, a bounded time, until what holds the level of name is no longer
  // holder (a claimant at work there finishes in a moment); false when it
  // still is.
  bool waitUntilLeft(SlotOf slotOf, const std::string& name, int level, CORBA::Object_ptr holder);
  CORBA::Object_ptr holderOf(SlotOf slotOf, const std::string& name, int level);
  void release(SlotOf slotOf, const std::string& name, int level);
  static bool yieldsTo(const Predecessor& holder, Yields yields);

  // Claimants above this level give up: it takes as many claimants dying
  // in the middle of one takeover.
  static constexpr int kMostLevels = 8;
  // How often one claim looks again after the claims of the name changed
  // under it.
  static constexpr int kMostAttempts = 16;
  // How long a claimant waits at most for another that is replacing the
  // same holder.
  static constexpr int kTakeoverWaitMs = 5000;

  CosNaming::NamingContext_var root;
  CORBA::Object_var token;
  const int probeTimeoutMs;
  // A leaf lock: what follows is guarded by pMutex, and no call is made
  // under it.
  std::mutex pMutex;
  // The names held with claims of their own.
  std::set<std::string> held;
  // The platform name held, if any ("" for none), and the start-up names
  // held with it.
  std::string heldPlatform;
  std::set<std::string> heldWithPlatform;
};

}  // namespace tavrin
