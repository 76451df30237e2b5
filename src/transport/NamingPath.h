#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <initializer_list>
#include <string>

namespace tavrin {

// Naming Service names made of plain ids with empty kinds, and where the
// platforms of a deployment keep their actors: one naming context under the
// root, so that deployments of their own share one Naming Service.
class NamingPath {
public:
  // Names the context every later name is made in (until then the
  // properties' default). Called once, before any thread that makes names
  // exists.
  static void useContext(const std::string& context);
  // The naming context that holds every actor's binding.
  static const std::string& context();

  static CosNaming::Name of(std::initializer_list<std::string> ids);
  // The Naming Service name of an actor: the context / its UAN.
  static CosNaming::Name bindingName(const std::string& uan);
  // Beside an actor's binding, with kinds of their own so that nobody who
  // resolves or lists actors meets them: the binding by which a platform
  // claims the name (level 0, kind "claim"), and those by which a claimant
  // holds the right to replace what holds the level below (level n, kind
  // "claim.<n>"). See NameClaims.
  static CosNaming::Name claimName(const std::string& uan, int level);
  // Beside the actors too, the claim of a platform name, which holds every
  // numbered name that a platform's start-up binds (level 0, kind
  // "platform"; level n, kind "platform.<n>").
  static CosNaming::Name platformClaimName(const std::string& platform, int level);
  // The kind of the claim of a single name (claimName level 0).
  static constexpr const char* kClaimKind = "claim";
};

}  // namespace tavrin
