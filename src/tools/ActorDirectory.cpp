/*
 * Lists, resolves and unbinds what the Naming Service holds, working from one root context. Calls
 * that take a UAN first turn it into a binding name with NamingPath and then use the root as the
 * calls that take a whole path do. A listing treats a context that does not exist as empty, while
 * the single lookups and unbinds let the service's exceptions through to the caller.
 */
#include "ActorDirectory.h"

#include <algorithm>

#include "NamingPath.h"

namespace tavrin {

// Takes a reference of its own; the caller keeps and releases the one it passed.
ActorDirectory::ActorDirectory(CosNaming::NamingContext_ptr root)
    : root(CosNaming::NamingContext::_duplicate(root)) {}

std::vector<std::string> ActorDirectory::uans() const {
  return objectsIn(NamingPath::of({NamingPath::context()}));
}

std::vector<std::string> ActorDirectory::objectsIn(const CosNaming::Name& contextName) const {
  std::vector<std::string> found;
  CosNaming::NamingContext_var context;
  try {
    CORBA::Object_var object = root->resolve(contextName);
    context = CosNaming::NamingContext::_narrow(object.in());
  } catch (const CosNaming::NamingContext::NotFound&) {
    return found;
  }
  // The path can also lead to an object that is no naming context; that too lists as empty.
  if (CORBA::is_nil(context.in())) return found;

  // A batch at a time: the iterator holds the rest on the server until it is
  // destroyed.
  const CORBA::ULong batch = 256;
  CosNaming::BindingList_var bindings;
  CosNaming::BindingIterator_var rest;
  context->list(batch, bindings.out(), rest.out());
  auto collect = [&found](const CosNaming::BindingList& list) {
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
      const CosNaming::Binding& binding = list[i];
      // Actors (and platforms) are objects named by one id, with an empty kind.
      if (binding.binding_type != CosNaming::nobject || binding.binding_name.length() != 1) continue;
      if (std::string(binding.binding_name[0].kind.in()).empty())
        found.emplace_back(binding.binding_name[0].id.in());
    }
  };
  collect(bindings.in());
  if (!CORBA::is_nil(rest.in())) {
    // next_n() returns false once nothing is left, which ends the loop.
    CosNaming::BindingList_var more;
    while (rest->next_n(batch, more.out())) collect(more.in());
    rest->destroy();
  }
  // The service promises no order, so sorting gives callers a stable one.
  std::sort(found.begin(), found.end());
  return found;
}

CORBA::Object_ptr ActorDirectory::object(const std::string& uan) const {
  return root->resolve(NamingPath::bindingName(uan));
}

CORBA::Object_ptr ActorDirectory::objectIn(const CosNaming::Name& name) const { return root->resolve(name); }

Messenger_ptr ActorDirectory::messenger(const std::string& uan) const {
  // The _var releases the resolved reference on return; the narrowed one is a separate reference
  // that the caller owns.
  CORBA::Object_var bound = object(uan);
  return Messenger::_narrow(bound.in());
}

void ActorDirectory::unbind(const std::string& uan) const { root->unbind(NamingPath::bindingName(uan)); }

void ActorDirectory::unbindIn(const CosNaming::Name& name) const { root->unbind(name); }

}  // namespace tavrin
