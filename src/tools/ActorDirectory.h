#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>
#include <vector>

#include "MessengerC.h"

namespace tavrin {

// The actors bound in the Naming Service context that every platform binds
// its actors in (NamingPath::context()), as an operator sees them.
class ActorDirectory {
public:
  explicit ActorDirectory(CosNaming::NamingContext_ptr root);

  // The UANs bound in the context, in byte order; none when no platform has
  // made the context yet.
  std::vector<std::string> uans() const;
  // The same for the objects bound in another context (a path from the root).
  std::vector<std::string> objectsIn(const CosNaming::Name& contextName) const;
  // The Messenger bound under uan; throws CosNaming::NamingContext::NotFound
  // when nothing is bound under it, and nil when what is bound is another
  // kind of object.
  Messenger_ptr messenger(const std::string& uan) const;
  // What is bound under uan, not narrowed.
  CORBA::Object_ptr object(const std::string& uan) const;
  // What is bound under name, a path from the root.
  CORBA::Object_ptr objectIn(const CosNaming::Name& name) const;
  void unbind(const std::string& uan) const;
  // Unbinds name, a path from the root.
  void unbindIn(const CosNaming::Name& name) const;

private:
  CosNaming::NamingContext_var root;
};

}  // namespace tavrin
