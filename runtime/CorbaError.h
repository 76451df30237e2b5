#pragma once

#include <string>

namespace CORBA {
class Exception;
}

// How the platform speaks of ORB failures.
class CorbaError {
public:
  // The exception in the ORB library's own words.
  static std::string describe(const CORBA::Exception& exception);
  // True when the exception says the object or its process is gone or cannot
  // be reached, so a reference to it is not worth keeping.
  static bool isUnreachable(const CORBA::Exception& exception);
};
