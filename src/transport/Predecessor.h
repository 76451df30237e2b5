#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <functional>
#include <string>
#include <utility>

#include "AddressProbe.h"

namespace tavrin {

// What already bears a name that one actor bears for the whole deployment (a
// bound type-form name: the coordinator's, a role's), as the factory finds it
// before it makes another: whether the new actor may take the name, and what
// the platform says about it.
class Predecessor {
public:
  enum class State {
    None,     // nothing bears the name
    Local,    // an actor of this platform bears it
    Answers,  // bound, and its object says that it exists
    // Bound, and shown gone: the ORB says its object does not exist, or
    // every address of it that this process speaks refuses connections.
    Gone,
    Hung,  // bound, and its process does not answer within the call timeout
    // Bound, and the check failed in a way that proves nothing: a transport
    // this process does not speak, a certificate refused, a host out of reach.
    Unclear,
  };

  // What bears the name in root, whatever this platform holds, and whether a
  // bound one is alive. Throws what the Naming Service throws, except that
  // the name is not bound. A timeoutMs above 0 bounds the check instead of
  // the ORB's call timeout.
  static Predecessor ofBinding(const std::string& name, CosNaming::NamingContext_ptr root, int timeoutMs = 0);
  // Asks a bound object whether it exists (_non_existent), within timeoutMs
  // when that is above 0; when it cannot be reached, asks its addresses
  // whether they refuse connections.
  static Predecessor ofBound(CORBA::Object_ptr bound, int timeoutMs = 0);
  // What a liveness check that raised exception says of the object. A call
  // that could not reach the object proves nothing by itself; addresses,
  // asked only then, tells whether the object's addresses refuse connections.
  static Predecessor fromFailure(const CORBA::Exception& exception,
                                 const std::function<AddressProbe::Finding()>& addresses);

  // Nothing bears the name.
  static Predecessor none() { return Predecessor(State::None); }
  static Predecessor local() { return Predecessor(State::Local); }
  // What bears the name cannot be told, for the reason why.
  static Predecessor unclear(std::string why) { return Predecessor(State::Unclear, std::move(why)); }

  State state() const { return current; }
  // A new actor may take the name when nothing bears it or what bore it is gone.
  bool leavesTheName() const;
  // The line that refuses a second actor of the name; "" when it may be made.
  std::string refusal(const std::string& name) const;
  // The line that says this platform makes no actor of the name and uses
  // the one that bears it instead; "" when it may be made.
  std::string kept(const std::string& name) const;
  // What bears the name, as refusal and takeover give it ("the <name> bound
  // in the Naming Service answers", ...); "" when nothing bears it.
  std::string standing(const std::string& name) const;
  // The line that says a new actor of the name replaces one that is bound
  // but not known to answer; "" when nothing bears it or it answers.
  std::string takeover(const std::string& name) const;
  // How the check ended when it did not show an answer ("" when it did).
  const std::string& reason() const { return detail; }

private:
  // How long each connection of the address probe may take when the check
  // is given no bound of its own.
  static constexpr int kAddressProbeTimeoutMs = 2000;

  explicit Predecessor(State state, std::string detail = "") : current(state), detail(std::move(detail)) {}

  State current;
  // How the check ended, in the ORB's words and what the addresses showed,
  // when it raised an exception.
  std::string detail;
};

}  // namespace tavrin
