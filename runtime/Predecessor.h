#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>
#include <utility>

// What already bears the name of a type that one actor serves for the whole
// deployment (ActorTypes::Binding::OnePerDeployment), as the factory finds it
// before it makes another: whether the new actor may take the name, and what
// the platform says about it.
class Predecessor {
public:
  enum class State {
    None,     // nothing bears the name
    Local,    // an actor of this platform bears it
    Answers,  // bound, and its object says that it exists
    Gone,     // bound, but its object or its process is gone
    Hung,     // bound, and its process does not answer within the call timeout
    Unclear,  // bound, and the check failed in a way that proves nothing
  };

  // Looks for a local actor named name, then for its binding in root (asked
  // only when there is no local one), and checks whether a bound one is alive.
  // Throws what the Naming Service throws, except that the name is not bound.
  static Predecessor find(const std::string& name, CosNaming::NamingContext_ptr root);
  // As find, for the binding alone: what bears the name in root, whatever
  // this platform holds. A timeoutMs above 0 bounds the check instead of the
  // ORB's call timeout.
  static Predecessor ofBinding(const std::string& name, CosNaming::NamingContext_ptr root,
                               int timeoutMs = 0);
  // Asks a bound object whether it exists (_non_existent), within timeoutMs
  // when that is above 0.
  static Predecessor ofBound(CORBA::Object_ptr bound, int timeoutMs = 0);
  // What a liveness check that raised exception says of the object.
  static Predecessor fromFailure(const CORBA::Exception& exception);

  State state() const { return current; }
  // A new actor may take the name when nothing bears it or what bore it is gone.
  bool leavesTheName() const;
  // The line that refuses a second actor of the name; "" when it may be made.
  std::string refusal(const std::string& name) const;
  // What bears the name, as refusal and takeover give it ("the <name> bound
  // in the Naming Service answers", ...); "" when nothing bears it.
  std::string standing(const std::string& name) const;
  // The line that says a new actor of the name replaces one that is bound
  // but not known to answer; "" when nothing bears it or it answers.
  std::string takeover(const std::string& name) const;

private:
  explicit Predecessor(State state, std::string detail = "") : current(state), detail(std::move(detail)) {}

  State current;
  // How the check ended, in the ORB's words, when it raised an exception.
  std::string detail;
};
