#include "BindingKeeper.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "CorbaError.h"
#include "NameClaims.h"
#include "Output.h"
#include "Predecessor.h"

namespace tavrin {

namespace {

std::string keyOf(const CosNaming::Name& name, CORBA::ULong length) {
  std::string key;
  for (CORBA::ULong i = 0; i < length; ++i)
    key += std::string(name[i].id.in()) + '\x1f' + name[i].kind.in() + '/';
  return key;
}

}  // namespace

BindingKeeper::BindingKeeper(CosNaming::NamingContext_ptr root, NameClaims& claims)
    : root(CosNaming::NamingContext::_duplicate(root)), claims(claims) {}

void BindingKeeper::keep(const CosNaming::Name& name, CORBA::Object_ptr object, const std::string& what,
                         const std::string& claim, bool bound) {
  const std::lock_guard<std::mutex> guard(pMutex);
  kept.push_back(Kept{name, CORBA::Object::_duplicate(object), what, claim, bound, false});
}

void BindingKeeper::lookEvery(std::chrono::milliseconds period) {
  std::call_once(started, [this, period] {
    // The keeper lives as long as the process.
    std::thread([this, period] {
      for (;;) {
        std::this_thread::sleep_for(period);
        look();
      }
    }).detach();
  });
}

BindingKeeper::Look BindingKeeper::look() {
  std::vector<Kept> looked;
  Look found = Look::InPlace;
  if (stopped) return found;
  try {
    if (!bindingAgain) bindingAgain = firstIsGone();
    {
      // The whole list is looked at only when there is something to bind.
      const std::lock_guard<std::mutex> guard(pMutex);
      const bool pending =
          std::any_of(kept.begin(), kept.end(), [](const Kept& binding) { return !binding.bound; });
      if (!bindingAgain && !pending) return Look::InPlace;
      looked = kept;
    }
    if (bindingAgain) {
      const std::size_t count = bindAgain(looked);
      bindingAgain = false;
      Output::line("The Naming Service had lost this platform's names: " + std::to_string(count) +
                   (count == 1 ? " is" : " are") + " bound again.");
      found = Look::BoundAgain;
    } else {
      bindPending(looked);
    }
  } catch (const CORBA::Exception&) {
    // What was made stays made; the rest waits for the next look.
    found = Look::Unreachable;
  }
  settle(looked);
  return found;
}

bool BindingKeeper::firstIsGone() {
  for (;;) {
    std::size_t at = 0;
    std::optional<Kept> first;
    {
      const std::lock_guard<std::mutex> guard(pMutex);
      for (; at < kept.size(); ++at) {
        if (kept[at].bound) {
          first = kept[at];
          break;
        }
      }
    }
    if (!first) return false;
    CORBA::Object_var now;
    try {
      now = CorbaError::retryOnceIfUnreachable([&] { return root->resolve(first->name); });
    } catch (const CosNaming::NamingContext::NotFound&) {
      return true;
    }
    if (!CORBA::is_nil(now.in()) && now->_is_equivalent(first->object.in())) return false;
    // Someone bound the name to another object (a platform of this name
    // started while this one did not answer): it is theirs now, and the
    // next binding is looked at. Only a look takes bindings out, so the
    // binding is still at its place.
    Output::error(first->what +
                  " is bound to another object in the Naming Service now; "
                  "this platform does not bind it again.");
    const std::lock_guard<std::mutex> guard(pMutex);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

std::size_t BindingKeeper::bindAgain(std::vector<Kept>& looked) {
  // The contexts first: the claims stand in the actors' context too.
  std::set<std::string> contexts;
  for (const Kept& binding : looked) makeContextsOf(binding.name, contexts);
  const std::map<std::string, Predecessor> lost = claims.reclaim();
  std::size_t count = 0;
  for (Kept& binding : looked) {
    if (binding.lost) continue;
    const auto taken = binding.claim.empty() ? lost.end() : lost.find(binding.claim);
    if (taken != lost.end()) {
      binding.lost = true;
      Output::error(binding.what + " is not bound again: " + taken->second.standing(binding.claim) + ".");
      continue;
    }
    if (bind(binding)) ++count;
  }
  return count;
}

void BindingKeeper::bindPending(std::vector<Kept>& looked) {
  std::set<std::string> contexts;
  for (Kept& binding : looked) {
    if (binding.bound || binding.lost) continue;
    makeContextsOf(binding.name, contexts);
    if (bind(binding)) Output::line(binding.what + " is bound in the Naming Service now.");
  }
}

bool BindingKeeper::bind(Kept& binding) {
  if (stopped) return false;
  try {
    CorbaError::retryOnceIfUnreachable([&] { root->rebind(binding.name, binding.object.in()); });
  } catch (const CORBA::SystemException& exception) {
    // A Naming Service that does not answer ends the look; one that could
    // not store this binding (PERSIST_STORE) may store the others.
    if (CorbaError::isUnanswered(exception)) throw;
    binding.bound = false;
    return false;
  }
  binding.bound = true;
  return true;
}

void BindingKeeper::makeContextsOf(const CosNaming::Name& name, std::set<std::string>& made) {
  for (CORBA::ULong length = 1; length < name.length(); ++length) {
    if (!made.insert(keyOf(name, length)).second) continue;
    CosNaming::Name context;
    context.length(length);
    for (CORBA::ULong i = 0; i < length; ++i) context[i] = name[i];
    try {
      CosNaming::NamingContext_var created =
          CorbaError::retryOnceIfUnreachable([&] { return root->bind_new_context(context); });
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
    }
  }
}

void BindingKeeper::settle(const std::vector<Kept>& looked) {
  // Bindings kept meanwhile stand after those looked at, which only a
  // look takes out.
  const std::lock_guard<std::mutex> guard(pMutex);
  for (std::size_t i = 0; i < looked.size(); ++i) {
    kept[i].bound = looked[i].bound;
    kept[i].lost = looked[i].lost;
  }
  for (auto binding = kept.begin(); binding != kept.end();) {
    if (binding->lost)
      binding = kept.erase(binding);
    else
      ++binding;
  }
}

}  // namespace tavrin
