/*
 * Builds Naming Service names under one process-wide context, which useContext replaces for names
 * built afterwards. No lock guards that string, so set it before other threads build names.
 */
#include "NamingPath.h"

#include "PropertyReader.h"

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

// The kind keeps claims apart from the actor's binding with the same id: level 0 gives "claim",
// level 2 gives "claim.2".
CosNaming::Name NamingPath::claimName(const std::string& uan, int level) {
  CosNaming::Name name = bindingName(uan);
  const std::string kind = level == 0 ? "claim" : "claim." + std::to_string(level);
  name[1].kind = CORBA::string_dup(kind.c_str());
  return name;
}
