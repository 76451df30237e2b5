/*
 * Sorts what is bound to a name into a state and words the lines an operator reads about it.
 * ofBinding looks the name up and hands the object to ofBound, which asks it whether it exists; if
 * that raises an exception, fromFailure judges it and probes the addresses only when the exception
 * leaves the matter open. The result is a plain value of state and detail, from which the text
 * methods build their lines, with standing() as the shared core.
 */
#include "Predecessor.h"

#include <cctype>

#include "CorbaError.h"
#include "NamingPath.h"
#include "Output.h"

namespace tavrin {

Predecessor Predecessor::ofBinding(const std::string& name, CosNaming::NamingContext_ptr root,
                                   int timeoutMs) {
  const CosNaming::Name path = NamingPath::bindingName(name);
  CORBA::Object_var bound;
  Output::writeNow();  // the look-up and the probe are remote calls
  try {
    bound = CorbaError::retryOnceIfUnreachable([&] { return root->resolve(path); });
  } catch (const CosNaming::NamingContext::NotFound&) {
    // Only NotFound means a free name. Other exceptions pass to the caller, so a failed look-up is
    // not taken for an unbound name.
    return Predecessor(State::None);
  }
  return ofBound(bound.in(), timeoutMs);
}

Predecessor Predecessor::ofBound(CORBA::Object_ptr bound, int timeoutMs) {
  if (CORBA::is_nil(bound)) return Predecessor(State::None);
  try {
    // The timeout is set on the reference itself and so outlasts this check.
    if (timeoutMs > 0) omniORB::setClientCallTimeout(bound, static_cast<CORBA::ULong>(timeoutMs));
    if (bound->_non_existent()) return Predecessor(State::Gone, "its object no longer exists");
    return Predecessor(State::Answers);
  } catch (const CORBA::Exception& exception) {
    // The lambda may capture by reference because fromFailure calls it, if at all, before it
    // returns.
    return fromFailure(exception, [&] {
      return AddressProbe::of(bound, timeoutMs > 0 ? timeoutMs : kAddressProbeTimeoutMs);
    });
  }
}

Predecessor Predecessor::fromFailure(const CORBA::Exception& exception,
                                     const std::function<AddressProbe::Finding()>& addresses) {
  const std::string text = CorbaError::describe(exception);
  if (CORBA::OBJECT_NOT_EXIST::_downcast(&exception) != nullptr) return Predecessor(State::Gone, text);
  // A hung process may resume and go on serving the representatives that
  // registered with it, so it keeps the name until it is proven gone.
  const CORBA::TRANSIENT* transient = CORBA::TRANSIENT::_downcast(&exception);
  // A call that timed out can arrive as either exception. This test must stand before the one for
  // TRANSIENT below, or such a timeout would go to the address probe and could end as Gone.
  if (CORBA::TIMEOUT::_downcast(&exception) != nullptr ||
      (transient != nullptr && transient->minor() == omni::TRANSIENT_CallTimedout))
    return Predecessor(State::Hung, text);
  // The ORB says the same of a refused connection, a host out of reach, a
  // certificate refused and a transport this process does not speak: only
  // the addresses themselves tell the first apart.
  if (transient != nullptr || CORBA::COMM_FAILURE::_downcast(&exception) != nullptr) {
    const AddressProbe::Finding found = addresses();
    // Only refusal by all addresses proves the process gone; every other finding leaves the name
    // taken.
    const State state = found.result == AddressProbe::Result::AllRefuse ? State::Gone : State::Unclear;
    return Predecessor(state, text + "; " + found.detail);
  }
  return Predecessor(State::Unclear, text);
}

bool Predecessor::leavesTheName() const { return current == State::None || current == State::Gone; }

// For a name R that answers, the line reads "A second R is refused: the R bound in the Naming
// Service answers; one serves the whole deployment."
std::string Predecessor::refusal(const std::string& name) const {
  const std::string refused = "A second " + name + " is refused: ";
  switch (current) {
    case State::Local:
    case State::Answers:
      return refused + standing(name) + "; one serves the whole deployment.";
    case State::Hung:
      return refused + standing(name) + "; it is not known to be gone.";
    case State::Unclear:
      return refused + standing(name) + ".";
    case State::None:
    case State::Gone:
      break;
  }
  return "";
}

std::string Predecessor::kept(const std::string& name) const {
  if (leavesTheName()) return "";
  // Unclear needs no such addition, as its standing already says that it cannot be told.
  const std::string unsure = current == State::Hung ? "; it is not known to be gone" : "";
  return "A second " + name + " is not made: " + standing(name) + unsure + "; this platform uses that one.";
}

// Gives a clause without capital or full stop, so that callers can set it inside their own
// sentences.
std::string Predecessor::standing(const std::string& name) const {
  const std::string bound = "the " + name + " bound in the Naming Service";
  switch (current) {
    case State::Local:
      return "the " + name + " of this platform answers";
    case State::Answers:
      return bound + " answers";
    case State::Hung:
      return bound + " does not answer in time (" + detail + ")";
    case State::Unclear:
      return "whether " + bound + " is gone cannot be told (" + detail + ")";
    case State::Gone:
      return bound + " is gone (" + detail + ")";
    case State::None:
      break;
  }
  return "";
}

// Speaks for Hung and Unclear too, although leavesTheName() is false for them; it only words the
// line and decides nothing.
std::string Predecessor::takeover(const std::string& name) const {
  if (current != State::Gone && current != State::Hung && current != State::Unclear) return "";
  std::string line = standing(name) + "; the new one takes its name.";
  // The three states let through have a standing text, so line[0] is a letter of it: "whether"
  // becomes "Whether". The cast to unsigned char is there because toupper is undefined for
  // negative values.
  line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  return line;
}

}  // namespace tavrin
