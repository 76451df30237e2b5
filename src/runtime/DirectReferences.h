#pragma once

#include <omniORB4/CORBA.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "MessengerC.h"

namespace tavrin {

class Actor;

// References that reach an actor without the Naming Service: an actor that
// is not bound (a role representative of mode FDM) hands its own to an owner
// on another platform, which calls it through that reference and through
// nothing else, so no other platform's checks can find it by name.
class DirectReferences {
public:
  static DirectReferences* Instance();

  // A stringified reference to actor, served by a servant of its own that
  // is activated once and never bound; "" (after a report) when the ORB
  // cannot make one.
  std::string publish(Actor& actor);
  // The Messenger that a published reference names, nil when the text is no
  // reference. Kept, so each reference is read once.
  Messenger_ptr resolve(const std::string& reference);
  // Forgets a reference whose object is gone.
  void forget(const std::string& reference);

private:
  DirectReferences() = default;

  static std::atomic<DirectReferences*> pinstance;
  // A leaf lock.
  std::mutex pMutex;
  // Guarded by pMutex.
  std::map<const Actor*, std::string> published;
  std::map<std::string, Messenger_var> resolved;
};

}  // namespace tavrin
