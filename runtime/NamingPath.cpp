#include "NamingPath.h"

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

CosNaming::Name NamingPath::bindingName(const std::string& uan) { return of({kContext, uan}); }
