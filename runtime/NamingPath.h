#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <initializer_list>
#include <string>

// Naming Service names made of plain ids with empty kinds, and where the
// platforms keep their actors.
class NamingPath {
public:
  // The naming context that holds every actor's binding.
  static constexpr const char* kContext = "example";

  static CosNaming::Name of(std::initializer_list<std::string> ids);
  // The Naming Service name of an actor: "example" / its UAN.
  static CosNaming::Name bindingName(const std::string& uan);
};
