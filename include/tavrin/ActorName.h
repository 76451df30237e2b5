#pragma once

#include <cstddef>
#include <string>

#include "Api.h"

namespace tavrin {

// An actor's name: its UAN, the type it was made from and its number within
// that type on this platform (0 for type-form names, -1 for a failed one).
struct TAVRIN_API ActorName {
  std::string uan;
  std::string type;
  int id = 0;

  // The longest UAN a platform keeps from a peer (a type, a platform name
  // and a number fit many times over), so that a peer's names cost a
  // bounded amount each.
  static constexpr std::size_t kMaxUanBytes = 512;
  static bool fitsUan(std::size_t length) { return length <= kMaxUanBytes; }
  // The end of a report that refuses name, from a peer, as longer than a
  // UAN: the name quoted as an excerpt, and the limit.
  static std::string tooLongToKeep(const std::string& name);

  // The name the factory returns when it could not make an actor.
  static ActorName failed();
  // The platform part of a numbered UAN ("uan:" type ":" platform ":" id);
  // "" for any other name (a type-form UAN, "OrvelPlatform", ""), which names
  // no platform. The type holds no ':' and the id is the last field, so a
  // platform name may hold ':'.
  static std::string platformOf(const std::string& uan);
};

}  // namespace tavrin
