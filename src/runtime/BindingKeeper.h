#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

class NameClaims;

// Keeps this platform's bindings in the Naming Service. A Naming Service
// restarted on an empty data directory (a lost temporary folder, a new
// container) holds none of them, and no one else binds them again: so at
// every look (one each retry period) the keeper resolves the first binding
// it keeps, and when the Naming Service says that it is not there, it binds
// all of them again, with one line: the naming contexts they stand in, the
// claims (NameClaims::reclaim), then the bindings themselves. A name whose
// claim another holder took meanwhile is not bound again, and said so. A
// binding whose own bind failed (the Naming Service could not store it) is
// made at the next look that reaches the Naming Service, and said so.
//
// A look costs one resolve while everything is in place. A Naming Service
// that cannot be reached is not reported here (the calls that need it say
// so): the next look tries again.
class BindingKeeper {
public:
  BindingKeeper(CosNaming::NamingContext_ptr root, NameClaims& claims);

  // Keeps name bound to object from now on. what names it at the start of
  // the lines ("uan:PingActor:p:1", "The platform's status"); claim is the
  // name this platform claimed for it, "" for none; bound tells whether the
  // caller's own bind was made.
  void keep(const CosNaming::Name& name, CORBA::Object_ptr object, const std::string& what,
            const std::string& claim, bool bound);

  // What one look found.
  enum class Look {
    InPlace,      // the bindings are there (those not made yet were made)
    BoundAgain,   // they were gone, and are bound again
    Unreachable,  // the Naming Service did not answer; the next look tries again
  };
  Look look();

  // Looks every period from now on, on a thread of its own; once.
  void lookEvery(std::chrono::milliseconds period);
  // At an orderly end: binds nothing more from now on (a look under way
  // makes no further binding), so that what the end unbinds stays unbound.
  void stop() { stopped = true; }

private:
  struct Kept {
    CosNaming::Name name;
    CORBA::Object_var object;
    std::string what;
    std::string claim;
    bool bound;
    // Another holder has the name now: it is kept no more.
    bool lost;
  };

  // Whether the first binding made is gone from the Naming Service; one
  // bound to another object is lost, and the next one is looked at. Throws
  // what the Naming Service throws.
  bool firstIsGone();
  // Binds everything again but what is lost; the number bound.
  std::size_t bindAgain(std::vector<Kept>& looked);
  // Makes the bindings not made yet.
  void bindPending(std::vector<Kept>& looked);
  // One binding, whether it was made; throws when the Naming Service does
  // not answer.
  bool bind(Kept& binding);
  // Makes the naming contexts that name stands in, but those in made.
  void makeContextsOf(const CosNaming::Name& name, std::set<std::string>& made);
  // Stores what a look learnt of the bindings it looked at.
  void settle(const std::vector<Kept>& looked);

  CosNaming::NamingContext_var root;
  NameClaims& claims;
  // A leaf lock, never held across a call: kept is guarded by it.
  std::mutex pMutex;
  std::vector<Kept> kept;
  // Set while a look binds everything again, so that a look cut short
  // there binds everything again the next time; the looks are made one at
  // a time, by one thread.
  bool bindingAgain = false;
  std::atomic<bool> stopped{false};
  std::once_flag started;
};

}  // namespace tavrin
