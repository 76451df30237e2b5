#include "Registrations.h"

#include <algorithm>

#include "Actor.h"
#include "Events.h"
#include "Output.h"

bool Registrations::add(const std::string& name, const std::string& owner) {
  if (name.empty() || name == owner) {
    Output::error(owner + " refuses to register \"" + name +
                  "\": a representative needs a name of its own.");
    return false;
  }
  if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  return true;
}

void Registrations::propagate(Actor& owner, const std::string& kind, const std::string& stateName,
                              const std::string& value, OwnUpdate when,
                              const std::function<void()>& applyToOwner) const {
  Output::line("Locking " + kind + "...");
  for (const std::string& representative : names_) owner.call(representative, Events::lock());
  Output::line("Sending updates...");
  if (when == OwnUpdate::OnceAfterTheLocks) applyToOwner();
  const std::string update = Events::update(stateName, value);
  for (const std::string& representative : names_) {
    if (when == OwnUpdate::BeforeEachUpdate) applyToOwner();
    owner.call(representative, update);
  }
  Output::line("Unlocking " + kind + "...");
  for (const std::string& representative : names_) owner.call(representative, Events::unlock());
}
