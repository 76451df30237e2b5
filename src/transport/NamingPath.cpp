/*
 * Builds two-part Naming Service names, the context and then an id, from one context string kept
 * for the whole process. Claim names start as an actor's binding name and differ only in the kind
 * of the second part. The string has no lock, hence the need to set it before other threads read
 * it.
 */
#include "NamingPath.h"

#include "PropertyReader.h"

namespace tavrin {

namespace {

std::string& currentContext() {
  static std::string context = PropertyReader::kDefaultNamingContext;
  return context;
}

}  // namespace

void NamingPath::useContext(const std::string& context) { currentContext() = context; }

const std::string& NamingPath::context() { return currentContext(); }

CosNaming::Name NamingPath::of(std::initializer_list<std::string> ids) {
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(ids.size()));
  CORBA::ULong position = 0;
  for (const std::string& id : ids) {
    name[position].id = CORBA::string_dup(id.c_str());
    name[position].kind = CORBA::string_dup("");
    ++position;
  }
  return name;
}

CosNaming::Name NamingPath::bindingName(const std::string& uan) { return of({context(), uan}); }

namespace {

CosNaming::Name leveled(const std::string& id, const std::string& kind, int level) {
  CosNaming::Name name = NamingPath::bindingName(id);
  const std::string leveledKind = level == 0 ? kind : kind + "." + std::to_string(level);
  // Index 1 is the id's part, since the context comes first. Assigning frees the empty kind set
  // before: level 0 gives "claim", level 2 "claim.2".
  name[1].kind = CORBA::string_dup(leveledKind.c_str());
  return name;
}

}  // namespace

CosNaming::Name NamingPath::claimName(const std::string& uan, int level) {
  return leveled(uan, kClaimKind, level);
}

CosNaming::Name NamingPath::platformClaimName(const std::string& platform, int level) {
  return leveled(platform, "platform", level);
}

}  // namespace tavrin
