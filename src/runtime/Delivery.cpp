#include "Delivery.h"

#include <vector>

namespace tavrin {

namespace {

// The deliveries open on this thread, innermost last.
thread_local std::vector<Delivery*> openDeliveries;

}  // namespace

Delivery::Delivery(const Actor& receiver) : to(receiver) { openDeliveries.push_back(this); }

// Scopes close in the reverse order of their opening, so this one is last.
Delivery::~Delivery() { openDeliveries.pop_back(); }

Delivery* Delivery::openTo(const Actor& receiver) {
  for (auto open = openDeliveries.rbegin(); open != openDeliveries.rend(); ++open)
    if (&(*open)->to == &receiver) return *open;
  return nullptr;
}

void Delivery::note(const std::string& what, const std::string& value) { decisions[what] = value; }

const std::string* Delivery::decision(const std::string& what) const {
  const auto found = decisions.find(what);
  return found == decisions.end() ? nullptr : &found->second;
}

}  // namespace tavrin
