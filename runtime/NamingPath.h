#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <initializer_list>
#include <string>

// Naming Service names made of plain ids with empty kinds.
class NamingPath {
public:
  static CosNaming::Name of(std::initializer_list<std::string> ids);
};
